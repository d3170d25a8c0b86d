// The Info.plist of an application bundle (<bundle>/Contents/Info.plist), XML or binary:
// the bundle's version, and the executable that launching the bundle runs.
#pragma once

#include "System/Types.h"

class BundleInfo {
 public:
  // Reads and parses the file at once; IsLoaded tells whether that worked.
  explicit BundleInfo(const char* bundlePath);
  ~BundleInfo();
  BundleInfo(const BundleInfo&) = delete;
  BundleInfo& operator=(const BundleInfo&) = delete;

  // A readable property list whose top level is a dictionary.
  bool IsLoaded() const { return dictionary_ != nullptr; }

  // The string under key at the top level, copied into out. False when there is no such
  // key, its value is not a string, or the string does not fit (out is then "").
  bool GetString(const char* key, char* out, u32 size) const;

 private:
  void* dictionary_ = nullptr;  // plist_t
};
