/*
 * Loads a bundle's property list once, in the constructor, and answers string lookups from the
 * parsed tree. InfoPath builds the file's path, ReadWholeFile fetches the bytes and libplist
 * parses them. If a step fails, dictionary_ stays null, and GetString and the destructor both test
 * for that.
 */
#include "System/Process/BundleInfo.h"

#include <plist/plist.h>

#include <cstdlib>

#include "System/File/File.h"
#include "System/Memory/Buffers.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr char kInfoPlist[] = "Contents/Info.plist";
// Far above any real Info.plist; the file may come from a downloaded installer.
constexpr u64 kMaxInfoSize = 4u << 20;

bool InfoPath(const char* bundlePath, char* out, u32 size) {
  char bundle[Path::kMaxPath];
  if (bundlePath == nullptr || bundlePath[0] == '\0' || String::Length(bundlePath) >= sizeof bundle) return false;
  Path::ToPosix(bundlePath, bundle, sizeof bundle);
  u32 length = String::Length(bundle);
  while (length > 1 && bundle[length - 1] == '/') bundle[--length] = '\0';
  return String::Format(out, size, "%s/%s", bundle, kInfoPlist) < static_cast<i32>(size);
}

bool ReadWholeFile(const char* path, ByteBuffer* out) {
  File::File* file = nullptr;
  if (!File::Open(path, File::kOpenRead, &file)) return false;
  const u64 size = File::GetInfo(file)->size;
  // The limit is checked before the buffer is sized, which also keeps the narrowing to u32 below
  // lossless.
  bool ok = size > 0 && size <= kMaxInfoSize;
  if (ok) {
    out->Resize(static_cast<u32>(size));
    u32 count = static_cast<u32>(size);
    // A short read counts as failure, so the parser gets the complete file or nothing.
    ok = File::ReadAt(file, out->Data(), 0, &count) && count == size;
  }
  File::Close(file);
  return ok;
}

}  // namespace

BundleInfo::BundleInfo(const char* bundlePath) {
  char path[Path::kMaxPath];
  ByteBuffer contents;
  if (!InfoPath(bundlePath, path, sizeof path) || !ReadWholeFile(path, &contents)) return;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(contents.Data()), contents.Size(), &root);
  if (root == nullptr) return;
  if (plist_get_node_type(root) != PLIST_DICT) {
    // The destructor frees only what dictionary_ holds, so a root of another type must be freed
    // here.
    plist_free(root);
    return;
  }
  dictionary_ = root;
}

BundleInfo::~BundleInfo() {
  if (dictionary_ != nullptr) plist_free(static_cast<plist_t>(dictionary_));
}

bool BundleInfo::GetString(const char* key, char* out, u32 size) const {
  if (out == nullptr || size == 0) return false;
  // Cleared first, so that the failures below leave an empty string.
  out[0] = '\0';
  if (dictionary_ == nullptr || key == nullptr) return false;
  plist_t item = plist_dict_get_item(static_cast<plist_t>(dictionary_), key);
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return false;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (value == nullptr) return false;
  const bool fits = String::Copy(out, value, size) == String::Length(value);
  // libplist hands out memory from the C library's allocator.
  std::free(value);
  if (!fits) out[0] = '\0';
  return fits;
}
