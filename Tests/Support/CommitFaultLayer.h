// A file layer for tests of transactional commits, pushed on top of the stack. It writes
// down every request that may change the disk, in order, and can fail a chosen move (with
// every retry of it), fail deletions, end the process at a chosen change, and answer the
// durability requests without waiting for the disk.
#pragma once

#include <string>
#include <vector>

#include "System/Types.h"

namespace CommitFaultLayer {

// One request that may change the disk, as the layer saw it.
struct Change {
  std::string op;  // "open", "write", "size", "times", "mkdir", "rmdir", "move", "copy", "delete",
                   // "fsync" (a handle's Flush), "syncfs" (File::SyncFileSystems)
  std::string path;
  std::string destination;  // of a move or a copy
};

// Pushes the layer once per process; later calls only clear it.
void Install();
void Clear();

// The index-th Move since Clear (from 1) fails, and so does every later Move with the same
// source, as a file held open by another program keeps failing however often it is tried.
void FailMove(u32 index);
// Delete and RemoveDirectory fail for every path that contains the text.
void FailRemovalOf(const std::string& pathPart);
// IsReadOnly answers true for every path that contains the text, as for a file that the
// user may not write (which root always may).
void ReportReadOnly(const std::string& pathPart);
// Durability requests succeed at once without reaching the disk: a test that ends
// processes needs no data on the platters, and waiting for them costs seconds.
void SkipDiskSyncs(bool skip);

// The exit status of a process that the layer ended.
constexpr int kEndedStatus = 87;
// Ends the process with _exit, before the index-th change goes down (0: never).
void EndProcessAtChange(u32 index);

const std::vector<Change>& Changes();
u32 MoveCount();

}  // namespace CommitFaultLayer
