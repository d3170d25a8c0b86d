/*
 * Names of one archive are read one at a time from a library enumerator: Open, then Enumerate
 * until the name comes back empty, then Close. The archive handle is kept beside the enumerator so
 * that error messages can name the archive.
 */
#include "base/VRKEnumerator.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"

namespace {

// Listfile names are at most 1023 characters, so every name of a packed archive fits.
constexpr u32 kNameBufferSize = 1024;

}  // namespace

Result VRKEnumerator::Open(VFileArchiveHandle archive, const char* subPath, u32 flags) {
  if (IsOpen()) {
    return Result(Result::ERROR, FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (VRKEnumerator::Open)",
                                                 ToPosixPath(GetArchiveDisplayName(archive)).c_str(),
                                                 ToPosixPath(GetArchiveDisplayName(archive_)).c_str()));
  }
  // A local receives the handle, so a failed open leaves both members as they were.
  VFileEnumerator enumerator = nullptr;
  if (!VFileOpenArchiveEnumerator(archive, subPath, flags, &enumerator)) {
    return Result(Result::ERROR, FormatLocalized("{ErrorReading%s} {ContactTechSupport} (VRKEnumerator::Open)",
                                                 ToPosixPath(GetArchiveDisplayName(archive)).c_str()));
  }
  enumerator_ = enumerator;
  archive_ = archive;
  return Result();
}

Result VRKEnumerator::Enumerate(std::string* name, bool* isDeleteMarker) {
  char buffer[kNameBufferSize];
  // The returned number is either the kind of entry or, for any value not listed below, the error
  // shown in the message.
  const u32 entry = VFileReadArchiveEnumerator(enumerator_, buffer, sizeof buffer);
  switch (entry) {
    case VFILE_ENTRY_FILE:
    case VFILE_ENTRY_DELETE_MARKER:
      *name = buffer;
      *isDeleteMarker = entry == VFILE_ENTRY_DELETE_MARKER;
      return Result();
    // The end is a success with an empty name; isDeleteMarker keeps its earlier value.
    case VFILE_ENTRY_END: name->clear(); return Result();
    default:
      // The name is left unchanged on an error, so a loop must test the result as well as the
      // name.
      return Result(Result::ERROR,
                    FormatLocalized("{Error%dReading%s} {ContactTechSupport} (VRKEnumerator::Enumerate)",
                                    static_cast<int>(entry), ToPosixPath(GetArchiveDisplayName(archive_)).c_str()));
  }
}

// Delete markers are returned like files here, and the caller cannot tell them apart.
Result VRKEnumerator::Enumerate(std::string* name) {
  bool isDeleteMarker = false;
  return Enumerate(name, &isDeleteMarker);
}

Result VRKEnumerator::Close() {
  if (IsOpen()) VFileCloseArchiveEnumerator(enumerator_);
  // Both are reset together, so no later message names an archive that is no longer being read.
  enumerator_ = nullptr;
  archive_ = nullptr;
  return Result();
}
