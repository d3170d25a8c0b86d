// The engine's handle on one listing of the names below a sub path of an archive.
// Failures come back as Results that carry the installer's message templates.
#pragma once

#include <string>

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "System/Types.h"

class VRKEnumerator {
 public:
  VRKEnumerator() = default;
  ~VRKEnumerator() { Close(); }
  VRKEnumerator(const VRKEnumerator&) = delete;
  VRKEnumerator& operator=(const VRKEnumerator&) = delete;

  // flags: the library's VFILE_ENUM_* flags. subPath "" lists the whole archive.
  Result Open(VFileArchiveHandle archive, const char* subPath, u32 flags);
  // The next file name (relative to the sub path, "\" separators), or a delete marker
  // with isDeleteMarker set; an empty name with success ends the listing, and then
  // isDeleteMarker keeps its value. A folder, an incomplete end or a name too long for
  // the listing is an error.
  Result Enumerate(std::string* name, bool* isDeleteMarker);
  Result Enumerate(std::string* name);
  Result Close();
  bool IsOpen() const { return enumerator_ != nullptr; }

 private:
  VFileEnumerator enumerator_ = nullptr;
  VFileArchiveHandle archive_ = nullptr;
};
