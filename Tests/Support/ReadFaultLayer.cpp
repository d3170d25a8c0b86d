/*
 * Keeps a single fault in the globals below, which the read handler checks on each positional
 * read. FailReads arms it, ReadAt uses it up one failure at a time, and Clear disarms it and drops
 * the watcher. A fault takes effect only once Install has pushed the layer.
 */
#include "Support/ReadFaultLayer.h"

#include <cerrno>
#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileStack.h"

namespace ReadFaultLayer {

namespace {

bool gInstalled = false;
std::string gNamePart;
u64 gFrom = 0;
u64 gTo = 0;
u32 gLeft = 0;
u32 gFailures = 0;
std::function<void(u32)> gWatcher;

// The name comes from an info request sent to the layers below. An empty name part matches
// nothing.
bool Matches(File::FileLayer* layer, File::File* file) {
  if (gNamePart.empty() || file == nullptr) return false;
  File::FileRequest name{};
  name.op = File::kOpGetFileInfo;
  name.file = file;
  return FileStack::SendDown(layer, &name) && name.info != nullptr && name.info->name != nullptr &&
         std::strstr(name.info->name, gNamePart.c_str()) != nullptr;
}

bool ReadAt(File::FileLayer* layer, File::FileRequest* request) {
  // With the range [100, 200), 50 bytes read at offset 50 end at 100 and pass, while 51 bytes
  // reach byte 100 and can fail.
  const bool reaches = request->offset < gTo && request->offset + request->count > gFrom;
  if (gLeft == 0 || !reaches || !Matches(layer, request->file)) return FileStack::SendDown(layer, request);
  // ~0u is not counted down, so that fault lasts until it is replaced or cleared.
  if (gLeft != ~0u) --gLeft;
  ++gFailures;
  request->count = 0;
  File::SetLastError(MediaError());
  // The watcher may replace itself.
  const std::function<void(u32)> watcher = gWatcher;
  if (watcher) watcher(gFailures);
  return false;
}

}  // namespace

u32 MediaError() { return Error::kFileSystemErrorBase + EIO; }

void Install() {
  Clear();
  if (gInstalled) return;
  File::FileLayer image{};
  image.handlers[File::kOpReadAt - 1] = ReadAt;
  FileStack::PushLayer(image);
  gInstalled = true;
}

void Clear() {
  gNamePart.clear();
  gFrom = gTo = 0;
  gLeft = 0;
  gFailures = 0;
  gWatcher = nullptr;
}

void FailReads(const std::string& namePart, u64 from, u64 to, u32 count) {
  gNamePart = namePart;
  gFrom = from;
  gTo = to;
  gLeft = count;
  gFailures = 0;
}

void OnFailure(std::function<void(u32 failures)> watcher) { gWatcher = std::move(watcher); }

u32 FailureCount() { return gFailures; }

}  // namespace ReadFaultLayer
