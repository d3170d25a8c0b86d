/*
 * Injects delete failures, short reads and a sudden process end into the file stack, and lets a
 * test watch requests go by. Every operation enters through Pass, which calls the watcher, if one
 * is set, before and after Inject. Inject counts the changes and applies the faults before sending
 * a request down. The state is global and unlocked; Install and Clear reset it, so faults and the
 * watcher are set afterwards.
 */
#include "Support/FaultLayer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "System/Error/Error.h"

namespace FaultLayer {

namespace {

bool gInstalled = false;
std::string gFailDelete;
std::string gShortReads;
u32 gMissingBytes = 0;
u32 gDeletes = 0;
u32 gChanges = 0;
u32 gEndAtChange = 0;
Watcher gWatcher;

bool Contains(const char* text, const std::string& part) {
  return !part.empty() && text != nullptr && std::strstr(text, part.c_str()) != nullptr;
}

const char* HandleName(File::FileLayer* layer, File::File* file) {
  File::FileRequest name{};
  name.op = File::kOpGetFileInfo;
  name.file = file;
  return FileStack::SendDown(layer, &name) && name.info != nullptr ? name.info->name : nullptr;
}

// Counts a request that may change the disk, and ends the process at the one asked for.
void CountChange() {
  // The counter is raised before the comparison, so 1 ends the process at the first change and 0
  // matches none.
  if (++gChanges == gEndAtChange) _exit(kEndedStatus);
}

bool Delete(File::FileLayer* layer, File::FileRequest* request) {
  // Counted before the fault is checked, so DeleteCount includes the deletions that were made to
  // fail.
  ++gDeletes;
  CountChange();
  if (Contains(request->path, gFailDelete)) {
    File::SetLastError(Error::kFileBadCall);
    return false;
  }
  return FileStack::SendDown(layer, request);
}

bool ReadAt(File::FileLayer* layer, File::FileRequest* request) {
  if (request->file != nullptr && gMissingBytes > 0 && Contains(HandleName(layer, request->file), gShortReads)) {
    // Asking the layers below for less is what shortens the read: with 30 missing bytes, 100
    // becomes 70 and 20 becomes 0. The comparison keeps the unsigned count from wrapping.
    request->count = request->count > gMissingBytes ? request->count - gMissingBytes : 0;
  }
  return FileStack::SendDown(layer, request);
}

bool Inject(File::FileLayer* layer, File::FileRequest* request) {
  switch (request->op) {
    case File::kOpDelete:
      return Delete(layer, request);
    case File::kOpReadAt:
      return ReadAt(layer, request);
    case File::kOpOpen:
      // Opens that only read go down uncounted.
      if (request->mode & (File::kOpenWrite | File::kOpenCreateTruncate | File::kOpenTruncate)) CountChange();
      return FileStack::SendDown(layer, request);
    case File::kOpWrite:
    case File::kOpWriteAt:
    case File::kOpSetEOF:
    case File::kOpFlush:
    case File::kOpMove:
      CountChange();
      return FileStack::SendDown(layer, request);
    default:
      return FileStack::SendDown(layer, request);
  }
}

bool Pass(File::FileLayer* layer, File::FileRequest* request) {
  if (!gWatcher) return Inject(layer, request);
  const char* named = request->path;
  if (named == nullptr && request->file != nullptr) named = HandleName(layer, request->file);
  // The name is copied before the request goes down, because after a Close the handle can no
  // longer be asked and the second watcher call still needs it.
  const std::string subject = named != nullptr ? named : "";
  // The watcher may be replaced or cleared while it runs.
  const Watcher watcher = gWatcher;
  const File::FileOp op = request->op;
  watcher(op, subject, false);
  const bool ok = Inject(layer, request);
  // Callers read errno after a failure, as the failing call left it.
  const int error = errno;
  watcher(op, subject, true);
  // The watcher's own system calls may have changed errno.
  errno = error;
  return ok;
}

}  // namespace

void Install() {
  Clear();
  if (gInstalled) return;
  File::FileLayer image{};
  for (auto& handler : image.handlers) handler = Pass;
  FileStack::PushLayer(image);
  gInstalled = true;
}

void Clear() {
  gFailDelete.clear();
  gShortReads.clear();
  gMissingBytes = 0;
  gDeletes = 0;
  gChanges = 0;
  gEndAtChange = 0;
  // An empty watcher makes Pass go straight to Inject, without looking up any names.
  gWatcher = nullptr;
}

void FailDeleteOf(const std::string& pathPart) { gFailDelete = pathPart; }

void ShortenReadsOf(const std::string& namePart, u32 missingBytes) {
  gShortReads = namePart;
  gMissingBytes = missingBytes;
}

u32 DeleteCount() { return gDeletes; }

void EndProcessAtChange(u32 index) { gEndAtChange = index; }

u32 ChangeCount() { return gChanges; }

void Watch(Watcher watcher) { gWatcher = std::move(watcher); }

}  // namespace FaultLayer
