// A file layer for tests, pushed on top of the stack: it passes every request down
// unchanged except the faults it is told to inject.
#pragma once

#include <functional>
#include <string>

#include "System/File/FileStack.h"
#include "System/Types.h"

namespace FaultLayer {

// Pushes the layer once per process; later calls only clear the faults.
void Install();
void Clear();
// Delete fails for every path that contains the text.
void FailDeleteOf(const std::string& pathPart);
// ReadAt on a file whose name contains the text delivers this many bytes fewer than
// asked, as a source that shrank would.
void ShortenReadsOf(const std::string& namePart, u32 missingBytes);
// How many Delete requests the layer has seen since Clear.
u32 DeleteCount();

// The exit status of a process that the layer ended.
constexpr int kEndedStatus = 86;
// Ends the process at once (with kEndedStatus, as a kill would: nothing is cleaned up)
// when the index-th request that may change the disk since Clear reaches the layer,
// before it goes down: an open for writing, a write, a size change, a flush, a move or
// a delete. 0 never ends it. Meant for a child process.
void EndProcessAtChange(u32 index);
// How many such requests the layer has seen since Clear.
u32 ChangeCount();
// Called just before (done false) and just after (done true) every request passes the
// layer, with what the request names: its path, else the name its handle was opened
// with. A test changes the disk from it at that moment, with plain system calls.
using Watcher = std::function<void(File::FileOp op, const std::string& subject, bool done)>;
void Watch(Watcher watcher);

}  // namespace FaultLayer
