// Replacement installers for the self-update tests: an Installer.app of a given version
// whose program is the argument recorder (ArgumentRecorder.h), on disk or packed in an
// archive with the command list that unpacks it.
#pragma once

#include <string>
#include <vector>

#include "Support/GameTree.h"

// The files of the archive: the bundle under "Installer.app\", and a prepatch.lst that
// extracts it and then asks to execute it (which the self-update must not do).
std::vector<GameTree::ArchiveFile> ReplacementArchiveFiles(const std::string& version);

// The bundle at bundlePath (its folders made), its program executable.
bool WriteReplacementBundle(const std::string& bundlePath, const std::string& version);
