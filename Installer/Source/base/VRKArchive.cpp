/*
 * One library handle is owned here, and its being non-null is what counts as open. Open stores it
 * only after the library succeeds, so a failed open leaves the object closed and ready for another
 * try.
 */
#include "base/VRKArchive.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"

VRKArchive::~VRKArchive() { Close(); }

Result VRKArchive::Open(const char* path, i32 priority) {
  if (IsOpen()) {
    return Result(Result::ERROR, FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (VRKArchive::Open)",
                                                 ToPosixPath(path).c_str(), ToPosixPath(GetName()).c_str()));
  }
  VFileArchiveHandle handle = nullptr;
  if (!VFileOpenArchive(path, priority, 0, &handle)) {
    return Result(Result::ERROR, FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (VRKArchive::Open)",
                                                 static_cast<int>(VFileGetLastError()), ToPosixPath(path).c_str()));
  }
  handle_ = handle;
  return Result();
}

Result VRKArchive::Close() {
  if (!IsOpen()) return Result();
  // Named before the close: a failed close may already have let the archive go.
  const std::string name = ToPosixPath(GetName());
  VFileArchiveHandle handle = handle_;
  // Cleared before the library call, so that after a failed close neither the destructor nor a
  // second Close passes the same handle again. From here on GetName no longer names the archive,
  // hence the saved copy.
  handle_ = nullptr;
  if (!VFileCloseArchive(handle)) {
    return Result(Result::ERROR,
                  FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (VRKArchive::Close/VFileCloseArchive)",
                                  static_cast<int>(VFileGetLastError()), name.c_str()));
  }
  return Result();
}

std::string VRKArchive::GetName() const { return GetArchiveDisplayName(handle_); }
