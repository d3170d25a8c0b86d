#include "repack/FileTargetBase.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "System/File/File.h"

namespace {

// How the file layer names the resource fork of a file.
constexpr const char* kResourceForkSuffix = "/..namedfork/rsrc";

// The bytes of a file on disk are counted in the blocks it takes.
constexpr u64 kDiskBlockSize = 4096;

u64 RoundUpToDiskBlocks(u64 bytes) { return (bytes + kDiskBlockSize - 1) / kDiskBlockSize * kDiskBlockSize; }

}  // namespace

Result FileTargetBase::FullPath(const char* name, std::string& path, const char* tag) {
  return JoinToRoot(gInstallerState.targetRoot, name, path, tag);
}

Result FileTargetBase::ConflictCheckFile(const char* name) {
  std::string path;
  if (Result refused = FullPath(name, path, "FileTarget::ConflictCheckFile"); refused.IsError()) return refused;
  return gConflictManager.AddFileOptional(gInstallerState.pass, path.c_str(), Uninstall(), &Resolution(), false);
}

Result FileTargetBase::OpenOutput(const char* name, u64 size, bool resourceFork, const char* tag) {
  std::string path;
  if (Result refused = FullPath(name, path, tag); refused.IsError()) return refused;
  if (size != kUnknownSize && size > kMaxOutputSize) return SizeTooLarge(ToPosixPath(path), tag);
  const std::string working = gConflictManager.GetWorkingPathForPath(gInstallerState.pass, path.c_str());
  Result opened = resourceFork ? OpenResourceFork(working) : file_.Open(working.c_str());
  if (opened.IsError()) return opened;
  declaredSize_ = size;
  writeFailed_ = false;
  return opened;
}

Result FileTargetBase::OpenResourceFork(const std::string& working) {
  Result opened = file_.OpenRF(working.c_str());
  // A file here has a resource fork only once one was written to it: the fork the output
  // goes to is made, empty, on first use.
  if (opened.IsError() && File::IsPlainFile(working.c_str())) {
    opened = file_.Create(FormatFull("%s%s", working.c_str(), kResourceForkSuffix).c_str());
  }
  return opened;
}

Result FileTargetBase::FinishOutput(u64 bytesOnDisk, bool whole, const char* tag) {
  if (!file_.IsOpen()) return Result();
  if (!whole) {
    // Named before the discard closes the file.
    const Result incomplete(Result::ERROR,
                            FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (%s)", file_.GetName(), tag));
    Result result = Abort();
    result.Keep(incomplete);
    return result;
  }
  gInstallerState.bytesWritten += RoundUpToDiskBlocks(bytesOnDisk);
  return file_.Close();
}

Result FileTargetBase::Abort() {
  if (!file_.IsOpen()) return Result();
  Result result = file_.Resize(0);
  result.Keep(file_.Close());
  return result;
}

Result FileTargetBase::AbandonOutput(const char* name) {
  std::string path;
  if (Result refused = FullPath(name, path, "FileTarget::AbandonOutput"); refused.IsError()) return refused;
  Result result = file_.Close();
  result.Keep(gConflictManager.AbandonFile(gInstallerState.pass, path.c_str()));
  return result;
}
