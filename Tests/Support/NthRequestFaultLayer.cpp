/*
 * Intercepts writes, moves and free-space questions, and either answers them here or sends them
 * down the stack. The state is global to the process: Clear resets the counters and disarms the
 * faults, the handlers count, and FailedSubject reports what was hit. Since Install also clears, a
 * fault must be armed after it.
 */
#include "Support/NthRequestFaultLayer.h"

#include <cerrno>

#include "System/Error/Error.h"
#include "System/File/FileError.h"
#include "System/File/FileStack.h"

namespace NthRequestFaultLayer {

namespace {

bool gInstalled = false;
u32 gWrites = 0;
u32 gMoves = 0;
u32 gFailWriteIndex = 0;
u32 gFailMoveIndex = 0;
int gWriteError = 0;
int gMoveError = 0;
std::string gFailedSubject;
bool gAnswerFreeSpace = false;
u64 gFreeSpace = 0;

// Asks the layers below for the file's name; a refused request or a missing name gives "".
std::string NameOf(File::FileLayer* layer, File::File* file) {
  File::FileRequest info{};
  info.op = File::kOpGetFileInfo;
  info.file = file;
  if (!FileStack::SendDown(layer, &info) || info.info == nullptr || info.info->name == nullptr) return "";
  return info.info->name;
}

bool Write(File::FileLayer* layer, File::FileRequest* request) {
  // Counting starts at 1, so an index of 0 arms nothing. Write and WriteAt share this counter.
  if (++gWrites != gFailWriteIndex) return FileStack::SendDown(layer, request);
  gFailedSubject = NameOf(layer, request->file);
  request->count = 0;
  errno = gWriteError;
  FileError::Report(Error::kFileSystemErrorBase + static_cast<u32>(gWriteError), "Posix Write - %s",
                    gFailedSubject.c_str());
  return false;
}

bool Move(File::FileLayer* layer, File::FileRequest* request) {
  const std::string source = request->path != nullptr ? request->path : "";
  // With FailMove(2), a move of A passes and a move of B fails and is remembered; later moves of B
  // fail too, while one of C passes.
  if (++gMoves == gFailMoveIndex) gFailedSubject = source;
  if (gFailedSubject.empty() || gFailMoveIndex == 0 || source != gFailedSubject) {
    return FileStack::SendDown(layer, request);
  }
  errno = gMoveError;
  FileError::Fail(Error::kFileBadCall);
  return false;
}

bool GetFreeSpace(File::FileLayer* layer, File::FileRequest* request) {
  if (!gAnswerFreeSpace) return FileStack::SendDown(layer, request);
  request->offset = gFreeSpace;
  return true;
}

}  // namespace

void Install() {
  Clear();
  if (gInstalled) return;
  File::FileLayer image{};
  // The handler table is indexed by operation code minus one.
  image.handlers[File::kOpWrite - 1] = Write;
  image.handlers[File::kOpWriteAt - 1] = Write;
  image.handlers[File::kOpMove - 1] = Move;
  image.handlers[File::kOpGetFreeSpace - 1] = GetFreeSpace;
  FileStack::PushLayer(image);
  gInstalled = true;
}

void Clear() {
  gWrites = 0;
  gMoves = 0;
  gFailWriteIndex = 0;
  gFailMoveIndex = 0;
  gFailedSubject.clear();
  gAnswerFreeSpace = false;
}

// The index counts from the last Clear, not from this call: after three writes, index 4 means the
// next one.
void FailWrite(u32 index, int errorNumber) {
  gFailWriteIndex = index;
  gWriteError = errorNumber;
}

void FailMove(u32 index, int errorNumber) {
  gFailMoveIndex = index;
  gMoveError = errorNumber;
}

void AnswerFreeSpace(u64 bytes) {
  gAnswerFreeSpace = true;
  gFreeSpace = bytes;
}

u32 WriteCount() { return gWrites; }
u32 MoveCount() { return gMoves; }
const std::string& FailedSubject() { return gFailedSubject; }

}  // namespace NthRequestFaultLayer
