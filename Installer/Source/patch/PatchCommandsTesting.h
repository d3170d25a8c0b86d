// For tests: the flags that the command file sets are kept for the whole run, so that a
// test of one command file must make them forget the previous one.
#pragma once

// gPatchIsTestRealm, gIgnoreBackupVrk, gFixFonts and gToolsPatch become false again.
void ResetPatchCommandFlagsForTesting();
