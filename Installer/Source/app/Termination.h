// What the application does once, on the main thread, when it ends: after the install
// road has finished or start-up has failed, and while the front end is still there to
// report a failure.
//
//   1. The program an install asked to open at the end (launch_on_shutdown) is started,
//      unless the "skippostlaunch" option is given; one that cannot be started is reported.
//   2. The registry-style values reach their preference files.
//   3. The temporary data folder this process made is registered for deletion, its
//      contents before it, inner folders before the folders that hold them.
//   4. Every registered path is deleted: first every one that is a file, then, in the
//      order they were registered, every one that is a folder and has become empty.
//      Whatever cannot be deleted, a folder still holding something never registered
//      among them, is left behind silently.
//
// A symbolic link among the temporary data is deleted as the link it is: nothing it
// points at is ever entered or deleted.
#pragma once

#include <string>
#include <vector>

void RunTerminationSteps();

// Step 3 for any folder: its contents, deepest first, then the folder (slash form).
void RegisterFolderForDeletion(const std::string& folder);
// Step 4 for a list of paths, in the order given.
void DeleteTempPaths(std::vector<std::string> paths);
