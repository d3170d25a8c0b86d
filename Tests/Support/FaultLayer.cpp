#include "Support/FaultLayer.h"

#include <unistd.h>

#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileStack.h"

namespace FaultLayer {

namespace {

bool gInstalled = false;
std::string gFailDelete;
std::string gShortReads;
u32 gMissingBytes = 0;
u32 gDeletes = 0;
u32 gChanges = 0;
u32 gEndAtChange = 0;

bool Contains(const char* text, const std::string& part) {
  return !part.empty() && text != nullptr && std::strstr(text, part.c_str()) != nullptr;
}

// Counts a request that may change the disk, and ends the process at the one asked for.
void CountChange() {
  if (++gChanges == gEndAtChange) _exit(kEndedStatus);
}

bool Change(File::FileLayer* layer, File::FileRequest* request) {
  CountChange();
  return FileStack::SendDown(layer, request);
}

bool Open(File::FileLayer* layer, File::FileRequest* request) {
  if (request->mode & (File::kOpenWrite | File::kOpenCreateTruncate | File::kOpenTruncate)) CountChange();
  return FileStack::SendDown(layer, request);
}

bool Delete(File::FileLayer* layer, File::FileRequest* request) {
  ++gDeletes;
  CountChange();
  if (Contains(request->path, gFailDelete)) {
    File::SetLastError(Error::kFileBadCall);
    return false;
  }
  return FileStack::SendDown(layer, request);
}

bool ReadAt(File::FileLayer* layer, File::FileRequest* request) {
  if (request->file != nullptr && gMissingBytes > 0) {
    File::FileRequest name{};
    name.op = File::kOpGetFileInfo;
    name.file = request->file;
    if (FileStack::SendDown(layer, &name) && name.info != nullptr && Contains(name.info->name, gShortReads)) {
      request->count = request->count > gMissingBytes ? request->count - gMissingBytes : 0;
    }
  }
  return FileStack::SendDown(layer, request);
}

}  // namespace

void Install() {
  Clear();
  if (gInstalled) return;
  File::FileLayer image{};
  image.handlers[File::kOpDelete - 1] = Delete;
  image.handlers[File::kOpReadAt - 1] = ReadAt;
  image.handlers[File::kOpOpen - 1] = Open;
  for (File::FileOp op : {File::kOpWrite, File::kOpWriteAt, File::kOpSetEOF, File::kOpFlush, File::kOpMove}) {
    image.handlers[op - 1] = Change;
  }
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
}

void FailDeleteOf(const std::string& pathPart) { gFailDelete = pathPart; }

void ShortenReadsOf(const std::string& namePart, u32 missingBytes) {
  gShortReads = namePart;
  gMissingBytes = missingBytes;
}

u32 DeleteCount() { return gDeletes; }

void EndProcessAtChange(u32 index) { gEndAtChange = index; }

u32 ChangeCount() { return gChanges; }

}  // namespace FaultLayer
