/*
 * Overwrites the stored bytes of the Chinese fonts with zeros inside the archive file, without
 * changing its size. FindStoredBytes uses the archive library to learn where a font lies and
 * closes the archive again; WriteZeros then writes to that range as in a plain file.
 * ZeroChineseFonts does this for each font once the signature and the startup option allow it.
 */
#include "patch/ChineseFonts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "System/File/File.h"
#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"

namespace {

constexpr u32 kZeroWriteSize = 32768;
// VFileGetFileCompressedSize when it cannot tell.
constexpr u32 kUnknownStoredSize = 0xFFFFFFFF;

// Where a file's stored bytes lie in its archive file.
struct StoredBytes {
  u64 offset = 0;
  u32 size = 0;
};

// An unreadable file counts as 0 bytes, so FindStoredBytes then refuses every range in it.
u64 FileSizeOf(const char* path) {
  File::FileInfo info{};
  return File::GetFileInfo(path, &info) ? info.size : 0;
}

// The archive is open only while the range is looked up, so that the archive library
// holds nothing of it while the bytes are overwritten.
bool FindStoredBytes(const char* archivePath, const char* fileName, StoredBytes* out) {
  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(archivePath, 0, 0, &archive)) return false;
  VFileFileHandle file = nullptr;
  StoredBytes found;
  if (VFileOpenFileEx(archive, fileName, 0, &file) != 0) {
    found.offset = VFileGetFileOffset(file);
    found.size = VFileGetFileCompressedSize(file);
    IOUnit::Release(file);
  }
  // Closed on both paths, whether or not the file was found, and before the range is judged.
  VFileCloseArchive(archive);
  if (found.offset == 0 || found.size == 0 || found.size == kUnknownStoredSize) return false;
  // A damaged record must not make the blanking grow the archive or write past it.
  if (found.offset + found.size > FileSizeOf(archivePath)) return false;
  *out = found;
  return true;
}

bool WriteZeros(const char* archivePath, const StoredBytes& range) {
  File::File* file = nullptr;
  if (!File::Open(archivePath, File::kOpenWrite | File::kOpenExisting, &file)) return false;
  // One buffer serves all writes and is no larger than the range needs.
  const std::vector<u8> zeros(std::min(range.size, kZeroWriteSize), 0);
  bool written = true;
  // A range of 70000 bytes is written as 32768, 32768 and 4464; the first failed write ends the
  // loop.
  for (u32 done = 0; written && done < range.size;) {
    const u32 count = std::min(range.size - done, kZeroWriteSize);
    written = File::WriteBytesAt(file, zeros.data(), range.offset + done, count);
    done += count;
  }
  // Close stands first, so that the file is closed even after a failed write.
  return File::Close(file) && written;
}

// What a blanking of the archive would zero, for the non-destructive mode's message.
std::string DescribeBlanking(const char* archivePath) {
  std::string zeroed;
  for (const char* font : gChineseFontFiles) {
    StoredBytes range;
    // Stops at the first font without a usable range, just as ZeroChineseFonts would, so the
    // message matches what a real run would reach.
    if (!FindStoredBytes(archivePath, font, &range)) {
      const char* joint = zeroed.empty() ? "nothing, since it stops at " : ", then stop at ";
      return zeroed + joint + ToPosixPath(font) + ", which cannot be blanked";
    }
    zeroed += FormatFull("%s%u stored bytes of %s at offset %llu", zeroed.empty() ? "" : ", ", range.size,
                         ToPosixPath(font).c_str(), static_cast<unsigned long long>(range.offset));
  }
  return zeroed;
}

}  // namespace

bool ZeroArchivedFile(const char* archivePath, const char* fileName) {
  StoredBytes range;
  return FindStoredBytes(archivePath, fileName, &range) && WriteZeros(archivePath, range);
}

bool ZeroChineseFonts(Result& result, const char* archivePath, PatchSignature signature) {
  const std::string archive = ToPosixPath(archivePath != nullptr ? archivePath : "");
  // Checked before the startup option, so an unverified patch does not even get its archive opened
  // for the description.
  if (signature != PatchSignature::kVerified) {
    result.Keep(Result(Result::MESSAGE, FormatFull("The fonts in %s are left as they are: the signature of the patch "
                                                   "that asks for their blanking has not been verified.",
                                                   archive.c_str())));
    return false;
  }
  if (IsStartupOptionGiven(StartupOption::kNondestructive)) {
    result.Keep(Result(Result::MESSAGE, FormatFull("Non-destructive mode: the fonts in %s are left as they are. "
                                                   "Blanking them would zero %s.",
                                                   archive.c_str(), DescribeBlanking(archivePath).c_str())));
    return false;
  }
  for (const char* font : gChineseFontFiles) {
    // Fonts blanked before the failing one stay blanked, and result gets no message: the caller
    // learns of the failure from the false alone.
    if (!ZeroArchivedFile(archivePath, font)) return false;
  }
  return true;
}
