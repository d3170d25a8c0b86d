/*
 * Injects faults into opens, closes, size queries and positioned reads of chosen files. Install
 * registers a handler for just these four operations, and each compares the path or the handle's
 * name with its own text before sending the request down. An empty text switches that fault off,
 * which is the state after Install or Clear.
 */
#include "Support/HandleFaults.h"

#include <unistd.h>

#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileStack.h"

namespace HandleFaults {

namespace {

bool gInstalled = false;
std::string gWriteOpens, gCloses, gInfo, gShrinks;

bool Contains(const char* text, const std::string& part) {
  return !part.empty() && text != nullptr && std::strstr(text, part.c_str()) != nullptr;
}

// The handle's name as the layers below know it, or null.
const char* NameOf(File::FileLayer* layer, File::File* file) {
  if (file == nullptr) return nullptr;
  File::FileRequest name{};
  name.op = File::kOpGetFileInfo;
  name.file = file;
  return FileStack::SendDown(layer, &name) && name.info != nullptr ? name.info->name : nullptr;
}

bool Open(File::FileLayer* layer, File::FileRequest* request) {
  if ((request->mode & File::kOpenWrite) && Contains(request->path, gWriteOpens)) {
    File::SetLastError(Error::kFileOpenFailed);
    return false;
  }
  return FileStack::SendDown(layer, request);
}

bool Close(File::FileLayer* layer, File::FileRequest* request) {
  // The name has to be fetched before the close, since the handle is gone afterwards. The close
  // still goes down, so a reported failure leaks nothing.
  const bool fail = !gCloses.empty() && Contains(NameOf(layer, request->file), gCloses);
  const bool closed = FileStack::SendDown(layer, request);
  if (!fail) return closed;
  File::SetLastError(Error::kFileBadCall);
  return false;
}

bool GetFileInfo(File::FileLayer* layer, File::FileRequest* request) {
  // NameOf sends its query to the layers below, so it neither re-enters this handler nor meets the
  // fault itself.
  if (!gInfo.empty() && Contains(NameOf(layer, request->file), gInfo)) {
    File::SetLastError(Error::kFileBadCall);
    return false;
  }
  return FileStack::SendDown(layer, request);
}

bool ReadAt(File::FileLayer* layer, File::FileRequest* request) {
  if (!gShrinks.empty()) {
    const char* name = NameOf(layer, request->file);
    // A null name never matches, so truncate is not reached with one. The text is cleared once the
    // cut succeeds, which limits the fault to a single read; a failed cut leaves it armed.
    if (Contains(name, gShrinks) && truncate(name, 1) == 0) gShrinks.clear();
  }
  return FileStack::SendDown(layer, request);
}

}  // namespace

void Install() {
  Clear();
  if (gInstalled) return;
  File::FileLayer image{};
  // A handler's slot is its operation's number minus one.
  image.handlers[File::kOpOpen - 1] = Open;
  image.handlers[File::kOpClose - 1] = Close;
  image.handlers[File::kOpGetFileInfo - 1] = GetFileInfo;
  image.handlers[File::kOpReadAt - 1] = ReadAt;
  FileStack::PushLayer(image);
  gInstalled = true;
}

void Clear() {
  gWriteOpens.clear();
  gCloses.clear();
  gInfo.clear();
  gShrinks.clear();
}

void RefuseWriteOpensOf(const std::string& pathPart) { gWriteOpens = pathPart; }
void FailClosesOf(const std::string& namePart) { gCloses = namePart; }
void FailInfoOf(const std::string& namePart) { gInfo = namePart; }
void ShrinkBeforeReadOf(const std::string& namePart) { gShrinks = namePart; }

}  // namespace HandleFaults
