// The engine's handle on one open archive of the archive library. Failures come back as
// Results that carry the installer's message templates; the error number in a message is
// the library's last error.
#pragma once

#include <string>

#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "System/Types.h"

class VRKArchive {
 public:
  VRKArchive() = default;
  // Closes the archive; a failure of the close is dropped.
  ~VRKArchive();
  VRKArchive(const VRKArchive&) = delete;
  VRKArchive& operator=(const VRKArchive&) = delete;

  // Fails when this object already holds an archive; the library orders lookups over
  // every open archive by priority, highest first.
  Result Open(const char* path, i32 priority);
  // Forgets the handle even when the library reports a failure.
  Result Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The archive's name for messages: "<any>" when closed.
  std::string GetName() const;
  // For VRKFile and VRKEnumerator; null when closed. The archive keeps it.
  VFileArchiveHandle GetHandle() const { return handle_; }

 private:
  VFileArchiveHandle handle_ = nullptr;
};
