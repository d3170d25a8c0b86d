#include "tables/ExtractVRKFile.h"

#include <memory>
#include <string>

#include "base/InstallerFile.h"
#include "base/InstallerOgg.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/RelativeNames.h"
#include "base/TextTemplates.h"
#include "base/VRKArchive.h"
#include "base/VRKEnumerator.h"
#include "base/VRKFile.h"
#include "Packages/Vorkel/VFile.h"
#include "System/File/File.h"
#include "System/Memory/Buffers.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "tables/InternalArchive.h"
#include "tables/TemporaryDataFolder.h"

namespace {

constexpr u32 kListFlags = VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES;
constexpr const char* kSoundExtension = "ogg";
constexpr const char* kConvertedSoundExtension = "wav";

// The prefixes extracted once already. Written on the main thread only.
KeywordMap extractedPrefixes;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

Result WriteFile(const std::string& path, const void* data, u32 size) {
  InstallerFile file;
  Result kept = file.Create(path.c_str());
  if (kept.IsError()) return kept;
  if (size != 0) kept.Keep(file.Overwrite(0, size, data));
  const Result closed = file.Close();
  if (!kept.IsError()) kept.Keep(closed);
  return kept;
}

// One listed file: read, its folder made, written (a sound as its WAV image).
Result ExtractFile(VFileArchiveHandle archive, const char* prefix, const std::string& temporary,
                   const std::string& name) {
  const std::string source = FormatFull("%s%s", prefix, name.c_str());
  // Archive names come from a file that may have been tampered with.
  if (!StaysInsideFolder(name)) {
    return Result(Result::ERROR, FormatLocalized("{CouldntCreateFile%s} {ContactTechSupport} (ExtractVRKFile)",
                                                 ToPosixPath(source).c_str()));
  }
  std::string destination = FormatFull("%s%s", temporary.c_str(), name.c_str());

  ByteBuffer data;
  Result kept = VRKFile::ReadFile(source.c_str(), archive, data);
  if (kept.IsError()) return kept;

  const std::string folder = MakeInternalPath(destination.c_str());
  if (!File::CreateDirectory(folder.c_str(), true)) {
    kept.Keep(Result(Result::ERROR, FormatLocalized("{CouldntCreateFolder%s} {ContactTechSupport} (ExtractVRKFile)",
                                                    ToPosixPath(folder).c_str())));
    return kept;
  }

  const char* extension = Path::GetExtension(destination.c_str());
  if (!String::EqualI(extension, kSoundExtension)) {
    kept.Keep(WriteFile(destination, data.Data(), data.Size()));
    return kept;
  }
  destination.replace(static_cast<size_t>(extension - destination.c_str()), std::string::npos,
                      kConvertedSoundExtension);
  // Decoded before the file is made, so that a sound that cannot be decoded leaves
  // nothing behind. The image is large: on the heap.
  auto wav = std::make_unique<InlineBuffer>();
  kept.Keep(InstallerDecompressOgg(data.Data(), data.Size(), *wav));
  if (kept.IsError()) return kept;
  kept.Keep(WriteFile(destination, wav->Data(), wav->Count()));
  return kept;
}

}  // namespace

Result ExtractVRKFile(const char* prefix, int mode) {
  const char* folderPrefix = Text(prefix);
  const TemporaryDataFolder& temporary = GetTemporaryDataFolder();
  // Without the folder every destination would be relative to the working folder.
  if (!temporary.created) return temporary.result;

  VRKArchive internalArchive;
  VFileArchiveHandle archive = nullptr;
  if (mode == kExtractOnceFromInternalArchive) {
    unsigned seen = 0;
    if (extractedPrefixes.Lookup(folderPrefix, seen)) return Result();
    const Result opened = OpenInternalArchive(internalArchive);
    if (opened.IsError()) return opened;
    extractedPrefixes.Insert(folderPrefix, 1);
    archive = internalArchive.GetHandle();
  } else {
    // Borrowed: start-up goes on using it after the extraction.
    archive = VFileGetNextArchive(nullptr);
  }

  VRKEnumerator listing;
  Result kept = listing.Open(archive, folderPrefix, kListFlags);
  while (!kept.IsError()) {
    std::string name;
    kept.Keep(listing.Enumerate(&name));
    if (kept.IsError() || name.empty()) break;
    kept.Keep(ExtractFile(archive, folderPrefix, temporary.path, name));
  }
  listing.Close();
  // internalArchive, when it was opened here, closes as it goes.
  return kept;
}
