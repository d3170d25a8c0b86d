/*
 * Records the file requests that may change the disk and injects the faults a test has armed.
 * Install pushes one layer whose handlers are all Pass, which classifies a request, records it,
 * may end the process or fail the request, and otherwise sends it down. The settings and the
 * record are shared globals without a lock, and Install and Clear reset them, so faults are armed
 * after those calls.
 */
#include "Support/CommitFaultLayer.h"

#include <unistd.h>

#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileStack.h"

namespace CommitFaultLayer {

namespace {

bool gInstalled = false;
std::vector<Change> gChanges;
u32 gMoves = 0;
u32 gFailMoveIndex = 0;
std::string gFailingSource;
std::string gFailRemoval;
std::string gReadOnly;
bool gSkipSyncs = false;
u32 gEndAt = 0;

constexpr u32 kChangingOpenBits = File::kOpenWrite | File::kOpenCreateTruncate | File::kOpenTruncate;

// A request on an open handle carries no path, so the layers below are asked for the handle's
// name. That query starts beneath this layer and is therefore not seen by Pass.
const char* Subject(File::FileLayer* layer, File::FileRequest* request) {
  if (request->path != nullptr || request->file == nullptr) return request->path != nullptr ? request->path : "";
  File::FileRequest info{};
  info.op = File::kOpGetFileInfo;
  info.file = request->file;
  return FileStack::SendDown(layer, &info) && info.info != nullptr && info.info->name != nullptr ? info.info->name : "";
}

const char* ChangeName(const File::FileRequest* request) {
  switch (request->op) {
    case File::kOpOpen:
      // An open without kOpenExisting may create the file, so it counts as a change even when no
      // writing bit is set.
      return (request->mode & kChangingOpenBits) || !(request->mode & File::kOpenExisting) ? "open" : nullptr;
    case File::kOpWrite:
    case File::kOpWriteAt:
      return "write";
    case File::kOpSetEOF:
      return "size";
    case File::kOpSetFileTimes:
      return "times";
    case File::kOpCreateDirectory:
      return "mkdir";
    case File::kOpRemoveDirectory:
      return "rmdir";
    case File::kOpMove:
      return "move";
    case File::kOpCopy:
      return "copy";
    case File::kOpDelete:
      return "delete";
    case File::kOpFlush:
      return request->file != nullptr ? "fsync" : "syncfs";
    default:
      return nullptr;
  }
}

bool Fail() {
  File::SetLastError(Error::kFileBadCall);
  return false;
}

// strstr finds an empty text everywhere, so without the first check a fault that is not armed
// would hit every path.
bool Contains(const char* text, const std::string& part) {
  return !part.empty() && text != nullptr && std::strstr(text, part.c_str()) != nullptr;
}

bool Pass(File::FileLayer* layer, File::FileRequest* request) {
  if (request->op == File::kOpIsReadOnly && Contains(request->path, gReadOnly)) return true;
  const char* name = ChangeName(request);
  if (name == nullptr) return FileStack::SendDown(layer, request);
  const std::string subject = request->op == File::kOpFlush && request->file == nullptr ? "" : Subject(layer, request);
  gChanges.push_back({name, subject, request->path2 != nullptr ? request->path2 : ""});
  // The change is already recorded, so the size is its index from 1: with gEndAt 3, two changes
  // have passed and the third is stopped. 0 never matches.
  if (gChanges.size() == gEndAt) _exit(kEndedStatus);
  switch (request->op) {
    case File::kOpMove:
      ++gMoves;
      // Remembering the source makes retries fail too. With FailMove(2) and moves of a, b, b, c,
      // both moves of b fail while a and c pass, and MoveCount gives 4.
      if (gMoves == gFailMoveIndex) gFailingSource = subject;
      if (!gFailingSource.empty() && subject == gFailingSource) return Fail();
      break;
    case File::kOpDelete:
    case File::kOpRemoveDirectory:
      if (Contains(subject.c_str(), gFailRemoval)) return Fail();
      break;
    case File::kOpFlush:
      // The flush is skipped only after it was recorded, so tests can still check where syncs were
      // requested.
      if (gSkipSyncs) return true;
      break;
    default:
      break;
  }
  return FileStack::SendDown(layer, request);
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

// gInstalled is left alone because the layer stays on the stack; pushing it again would record
// every change twice.
void Clear() {
  gChanges.clear();
  gMoves = 0;
  gFailMoveIndex = 0;
  gFailingSource.clear();
  gFailRemoval.clear();
  gReadOnly.clear();
  gSkipSyncs = false;
  gEndAt = 0;
}

void FailMove(u32 index) { gFailMoveIndex = index; }
void FailRemovalOf(const std::string& pathPart) { gFailRemoval = pathPart; }
void ReportReadOnly(const std::string& pathPart) { gReadOnly = pathPart; }
void SkipDiskSyncs(bool skip) { gSkipSyncs = skip; }
void EndProcessAtChange(u32 index) { gEndAt = index; }
const std::vector<Change>& Changes() { return gChanges; }
u32 MoveCount() { return gMoves; }

}  // namespace CommitFaultLayer
