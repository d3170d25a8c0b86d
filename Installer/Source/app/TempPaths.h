// Paths the application removes when it terminates, in the order they were registered
// (InstallerRegisterTempPath): a folder's contents are registered before the folder, so
// removing in that order empties inner folders first.
#pragma once

#include <string>
#include <vector>

// Hands the list to the caller and leaves it empty.
std::vector<std::string> TakeRegisteredTempPaths();
