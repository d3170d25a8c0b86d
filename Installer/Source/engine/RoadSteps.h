// What the files of the install road share among themselves; nothing outside engine/
// needs it.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"

namespace InstallRoad {

// The failure sound, played on the calling thread.
void PlayFailureSound();
// Plays the failure sound, shows the results under the localised headline with one OK
// button, and finishes the road: the end of every step that fails before the engine
// thread runs.
void FailBeforeInstall(const std::vector<Result>& results, const char* headline);
// The product's name for messages.
std::string ProductName();
// The page the progress window shows: the patch notes, or "" for the plain window.
std::string FindProgressPage();

}  // namespace InstallRoad
