// For tests: the locale selection of the patch is kept for the whole run, and so is the
// catalogue of the backup archives, so that a test that builds its own game and patch
// must make them forget the previous ones.
#pragma once

void ResetPatchLocaleSelectionForTesting();
void ResetArchiveCatalogueForTesting();

inline void ResetGameArchivesForTesting() {
  ResetPatchLocaleSelectionForTesting();
  ResetArchiveCatalogueForTesting();
}
