/*
 * Writes one fork of a file per output. Open picks the fork from the source's name, and that
 * choice decides whether Write looks for a version trailer. Write applies the trailer's Finder
 * fields, shortens the data if asked and stores the fork in one call. Close keeps the output only
 * if that Write came and succeeded, or if no bytes had to come.
 */
#include "repack/ForkTarget.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr const char* kDataForkPrefix = "DF.";
constexpr const char* kResourceForkPrefix = "RF.";
// Both prefixes must have this length, as HasPrefix compares just so many characters, ignoring
// case.
constexpr u32 kForkPrefixLength = 3;

// The trailer's words.
constexpr u32 kMagicWord = 0;
constexpr u32 kFlagsWord = 2;
constexpr u32 kTypeWord = 3;
constexpr u32 kCreatorWord = 4;
// The upper half of the flags word holds the Finder flags: 0x40000008 has kSetFinderFlags set and
// yields 0x4000.
constexpr u32 kFinderFlagsShift = 16;

u32 TrailerWord(const u8* trailer, u32 index) { return Vrk::LoadU32(trailer + 4 * index); }

bool HasPrefix(const char* name, const char* prefix) { return String::EqualNI(name, prefix, kForkPrefixLength); }

}  // namespace

Result ForkTarget::Create(std::unique_ptr<RepackTarget>& out, const ConflictResolution& resolution,
                          const UninstallInfo* uninstall) {
  out = std::make_unique<ForkTarget>(resolution, uninstall);
  return Result();
}

Result ForkTarget::Open(const char* name, const char* source, u64 size, const char* /*options*/) {
  ShowInstallingStatus(name != nullptr ? name : "");
  const char* sourceName = Path::GetFileName(source != nullptr ? source : "");
  const bool dataFork = HasPrefix(sourceName, kDataForkPrefix);
  const bool resourceFork = HasPrefix(sourceName, kResourceForkPrefix);
  // A name cannot start with both prefixes, so equal answers mean that it has neither.
  if (dataFork == resourceFork) {
    return Result(Result::ERROR,
                  FormatLocalized("Couldn't identify destination fork of \"%s\"; the destination filename wasn't "
                                  "prefixed with either \"DF.\" or \"RF.\" {ContactTechSupport} (ForkTarget::Open)",
                                  ToPosixPath(source != nullptr ? source : "").c_str()));
  }
  resourceFork_ = resourceFork;
  written_ = false;
  return OpenOutput(name, size, resourceFork, "ForkTarget::Open");
}

Result ForkTarget::Write(const void* data, u32 size) {
  const u8* bytes = static_cast<const u8*>(data);
  Result result;
  if (!resourceFork_) {
    // Takes size by reference, so the write below leaves a dropped trailer out: 1032 bytes become
    // 1000. An error in the Finder fields returns before any data is written.
    result = ApplyVersionTrailer(bytes, size);
    if (result.IsError()) {
      writeFailed_ = true;
      return result;
    }
  }
  result.Keep(file_.Overwrite(0, size, bytes));
  if (result.IsError()) writeFailed_ = true;
  written_ = true;
  return result;
}

Result ForkTarget::ApplyVersionTrailer(const u8* data, u32& size) {
  if (size < kTrailerSize) return Result();
  const u8* trailer = data + size - kTrailerSize;
  // Data without the magic word, like data shorter than a trailer, is ordinary content and is
  // written unchanged.
  if (TrailerWord(trailer, kMagicWord) != kTrailerMagic) return Result();
  const u32 flags = TrailerWord(trailer, kFlagsWord);
  // The trailer pointer was taken from the full size, so its words can still be read after this.
  if (flags & kDropTrailer) size -= kTrailerSize;
  Result result;
  if (flags & kSetTypeAndCreator) {
    result.Keep(file_.SetTypeAndCreator({TrailerWord(trailer, kTypeWord), TrailerWord(trailer, kCreatorWord)}));
    if (result.IsError()) return result;
  }
  if (flags & kSetFinderFlags) result.Keep(file_.SetFinderFlags(static_cast<u16>(flags >> kFinderFlagsShift)));
  return result;
}

// PassthroughConverter makes no Write for an empty input, which is why a declared size of 0 is
// whole by itself.
Result ForkTarget::Close() {
  // A fork of some bytes that never arrived is not whole; the trailer may make it shorter.
  const bool whole = !writeFailed_ && (written_ || declaredSize_ == 0 || declaredSize_ == kUnknownSize);
  const u64 bytesOnDisk = declaredSize_ == kUnknownSize ? 0 : declaredSize_;
  return FinishOutput(bytesOnDisk, whole, "ForkTarget::Close");
}
