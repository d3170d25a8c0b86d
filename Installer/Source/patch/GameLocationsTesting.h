// For tests: the answers about the installed game are kept for the whole run, so that a
// test that builds its own game tree must make them forget the previous one.
#pragma once

// The data layout and the installed expansions.
void ResetGameLayoutForTesting();
// The installed-locale list and its result.
void ResetInstalledLocalesForTesting();

inline void ResetGameAnswersForTesting() {
  ResetGameLayoutForTesting();
  ResetInstalledLocalesForTesting();
}
