/*
 * Refuses writes to matching files once a byte budget is spent: FailWritesTo sets the name text
 * and the budget, Write checks requests against them, and RefusedCount reports the refusals, with
 * all state shared by the whole process.
 */
#include "Support/WriteFaultLayer.h"

#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileStack.h"

namespace WriteFaultLayer {

namespace {

bool gInstalled = false;
std::string gNamePart;
u64 gAllowed = 0;
u64 gWritten = 0;
u32 gRefused = 0;

// Asks the layers below for the name, as the write request is matched through its file handle; an
// empty name part matches nothing, which is how Clear switches the fault off.
bool Matches(File::FileLayer* layer, File::File* file) {
  if (gNamePart.empty() || file == nullptr) return false;
  File::FileRequest name{};
  name.op = File::kOpGetFileInfo;
  name.file = file;
  return FileStack::SendDown(layer, &name) && name.info != nullptr && name.info->name != nullptr &&
         std::strstr(name.info->name, gNamePart.c_str()) != nullptr;
}

bool Write(File::FileLayer* layer, File::FileRequest* request) {
  if (!Matches(layer, request->file)) return FileStack::SendDown(layer, request);
  // With 10 bytes allowed and 8 written, a write of 2 passes and a write of 3 is refused whole.
  if (gWritten + request->count > gAllowed) {
    ++gRefused;
    request->count = 0;
    File::SetLastError(Error::kFileBadCall);
    return false;
  }
  const bool ok = FileStack::SendDown(layer, request);
  if (ok) gWritten += request->count;
  return ok;
}

}  // namespace

void Install() {
  Clear();
  if (gInstalled) return;
  File::FileLayer image{};
  image.handlers[File::kOpWrite - 1] = Write;
  image.handlers[File::kOpWriteAt - 1] = Write;
  FileStack::PushLayer(image);
  gInstalled = true;
}

void Clear() {
  gNamePart.clear();
  gAllowed = 0;
  gWritten = 0;
  gRefused = 0;
}

void FailWritesTo(const std::string& namePart, u64 allowedBytes) {
  gNamePart = namePart;
  gAllowed = allowedBytes;
  gWritten = 0;
  gRefused = 0;
}

u32 RefusedCount() { return gRefused; }

}  // namespace WriteFaultLayer
