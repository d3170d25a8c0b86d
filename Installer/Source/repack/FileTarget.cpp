/*
 * Writes each output as a file that grows piece by piece. Open has the base class open the working
 * path and then sets the offset to zero, Write puts each piece at that offset and moves it on, and
 * Close compares the offset with the declared size to keep or discard the file. A failed Write is
 * remembered in writeFailed_ until the next output is opened. The preflight and postflight steps
 * work on the output's path alone and need no open file.
 */
#include "repack/FileTarget.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "phases/ProgressWindow.h"
#include "plan/ConflictManager.h"
#include "repack/FileTargetTimes.h"
#include "repack/RepackTargetOptions.h"
#include "System/Path/Path.h"
#include "System/Process/Process.h"
#include "System/String/String.h"
#include "System/Thread/Thread.h"

namespace {

// Half a second with the text shown, half a second without: the text blinks.
constexpr u32 kWaitStepMilliseconds = 500;
constexpr const char* kBundleInformationFile = "Info.plist";
// Pass 0 is the disk as it was before the install.
constexpr u32 kDiskAsFound = 0;

}  // namespace

Result FileTarget::Create(std::unique_ptr<RepackTarget>& out, const ConflictResolution& resolution,
                          const UninstallInfo* uninstall) {
  out = std::make_unique<FileTarget>(resolution, uninstall);
  return Result();
}

Result FileTarget::PreflightFile(const char* name) {
  std::string path;
  if (Result refused = FullPath(name, path, "FileTarget::PreflightFile"); refused.IsError()) return refused;
  const std::string posixPath = ToPosixPath(path);
  // The running application is looked up only for paths whose state before the install is not 0;
  // others pass without a wait.
  if (gConflictManager.GetStateBeforePass(kDiskAsFound, path.c_str()) == 0 ||
      !Process::IsApplicationRunning(posixPath.c_str())) {
    return Result();
  }
  // The test above has just found the application running, so the first round needs no test. A
  // cancel is noticed once per round, thus after up to about a second.
  do {
    SetStatusText(FormatLocalized("{WaitingForFileClose}"));
    Thread::Sleep(kWaitStepMilliseconds);
    SetStatusText("");
    Thread::Sleep(kWaitStepMilliseconds);
    if (gInstallerEngine.IsCanceled()) return Result(Result::CANCEL, FormatLocalized("{FilesMustBeClosed}"));
  } while (Process::IsApplicationRunning(posixPath.c_str()));
  SetStatusText(FormatLocalized("{PreparingToInstall}"));
  return Result();
}

Result FileTarget::Open(const char* name, const char* /*source*/, u64 size, const char* options) {
  ShowInstallingStatus(name != nullptr ? name : "");
  Result result = OpenOutput(name, size, false, "FileTarget::Open");
  if (result.IsError()) return result;
  // Follows the opening because the codes are set through the open file. Other keys, and values
  // that do not parse, are passed over.
  for (const auto& [key, value] : RepackTargetOptions::Parse(options)) {
    TypeAndCreator codes;
    if (key == RepackTargetOptions::kTypeAndCreator && RepackTargetOptions::ParseTypeAndCreator(value, codes)) {
      result.Keep(file_.SetTypeAndCreator(codes));
    }
  }
  writeOffset_ = 0;
  return result;
}

Result FileTarget::Write(const void* data, u32 size) {
  // The sum is 64-bit and cannot wrap at 4 GiB. A piece that would cross the limit is refused
  // whole, and the flag makes Close discard what was written before it.
  if (writeOffset_ + size > kMaxOutputSize) {
    writeFailed_ = true;
    return SizeTooLarge(file_.GetName(), "FileTarget::Write");
  }
  const Result written = file_.Overwrite(static_cast<u32>(writeOffset_), size, data);
  if (written.IsError()) writeFailed_ = true;
  // Moves on after a failed write too, so the offset alone does not prove the data arrived; Close
  // also needs writeFailed_.
  writeOffset_ += size;
  return written;
}

Result FileTarget::Close() {
  // With 100 bytes declared and 60 written the output is not whole and gets emptied. An output of
  // unknown size counts as whole unless a write failed.
  const bool whole = !writeFailed_ && (declaredSize_ == kUnknownSize || writeOffset_ >= declaredSize_);
  return FinishOutput(writeOffset_, whole, "FileTarget::Close");
}

Result FileTarget::PostflightFile(const char* name) {
  if (name == nullptr || !String::EqualI(Path::GetFileName(name), kBundleInformationFile)) return Result();
  std::string path;
  if (FullPath(name, path, "FileTarget::PostflightFile").IsError()) return Result();
  // The folder of the file is the bundle's Contents folder; the bundle is the one above.
  std::string contents = MakeInternalPath(path.c_str());
  StripTrailingSeparators(contents);
  const std::string bundle = MakeInternalPath(contents.c_str());
  // The system takes no fresh look at the bundle; nothing else depends on it.
  TouchPath(ToPosixPath(bundle).c_str());
  return Result();
}
