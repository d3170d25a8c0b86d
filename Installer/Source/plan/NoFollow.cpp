/*
 * Asks the file stack what type of entry a path holds, counting a null path or a failed request as
 * missing.
 */
#include "plan/NoFollow.h"

#include "System/File/FileStack.h"

u32 GetEntryType(const char* path) {
  if (path == nullptr) return File::kTypeMissing;
  File::FileRequest request{};
  request.op = File::kOpGetFileType;
  request.path = path;
  request.mode = File::kTypeNoFollow;
  if (!FileStack::Send(&request)) return File::kTypeMissing;
  return static_cast<u32>(request.offset);
}
