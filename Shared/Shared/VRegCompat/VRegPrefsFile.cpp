// Preference files: records of two lines, a type character with the key id, then the
// value. A file is read whole and parsed line by line, so that a bad record costs only
// itself; it is written whole to a new file that then replaces the old one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Shared/VRegCompat/VRegCompatPrivate.h"
#include "Shared/VRegCompat/VRegEscape.h"
#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Memory/Memory.h"
#include "System/Path/Path.h"
#include "System/String/FormatBuffer.h"
#include "System/String/String.h"
#include "System/Time/Random.h"

namespace VReg {

namespace {

constexpr char kTypeCharInteger = '#';
constexpr char kTypeCharString = '$';
constexpr char kTypeCharBinary = '@';
constexpr u32 kReadChunk = 64 * 1024;
constexpr u32 kTempNameAttempts = 16;

// One line of the file's text, without its newline.
struct Line {
  const char* text;
  size_t length;
};

class LineReader {
 public:
  explicit LineReader(const std::string& text) : text_(text) {}

  bool Next(Line* line) {
    if (position_ >= text_.size()) return false;
    const char* start = text_.data() + position_;
    const size_t left = text_.size() - position_;
    const void* newline = std::memchr(start, '\n', left);
    line->text = start;
    line->length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start) : left;
    position_ += line->length + (newline != nullptr ? 1 : 0);
    return true;
  }

 private:
  const std::string& text_;
  size_t position_ = 0;
};

bool ReadWholeFile(const char* path, std::string* text, std::string* diskPath) {
  File::File* file = nullptr;
  if (!File::Open(path, File::kOpenRead | File::kOpenExisting, &file)) return false;
  const File::FileInfo* info = File::GetInfo(file);
  if (info->name != nullptr) *diskPath = info->name;
  const u64 size = info->size;
  bool ok = true;
  // Reading up to the size it had at opening keeps end-of-file reports off the error stack.
  while (ok && text->size() < size) {
    const u64 left = size - text->size();
    u32 count = left < kReadChunk ? static_cast<u32>(left) : kReadChunk;
    const size_t done = text->size();
    text->resize(done + count);
    ok = File::ReadAt(file, text->data() + done, done, &count);
    text->resize(done + count);
    if (count == 0) break;
  }
  File::Close(file);
  // Fewer bytes than the file had would be written back as all it holds.
  return ok && text->size() == size;
}

// A record's key id must name this very file, and nothing in it may leave the folder
// or break the two-line form when it is written back.
bool BelongsToFile(const Line& header, const char* fileKey) {
  const size_t idLength = header.length - 1;
  if (idLength == 0 || idLength > kMaxKeyId) return false;
  const char* id = header.text + 1;
  for (size_t i = 0; i < idLength; ++i) {
    if (id[i] == '\0' || id[i] == '/' || id[i] == '\r') return false;
  }
  const u32 keyLength = String::Length(fileKey);
  return idLength > keyLength + 1 && String::EqualNI(id, fileKey, keyLength) && id[keyLength] == '\\';
}

// The signed decimal text of the value, nothing before or after it.
bool ParseInteger(const Line& line, u32* out) {
  char digits[16];
  if (line.length == 0 || line.length >= sizeof digits) return false;
  std::memcpy(digits, line.text, line.length);
  digits[line.length] = '\0';
  const char* first = digits[0] == '-' ? digits + 1 : digits;
  if (*first < '0' || *first > '9') return false;
  char* end = nullptr;
  const long long number = std::strtoll(digits, &end, 10);
  if (*end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *out = static_cast<u32>(static_cast<i32>(number));
  return true;
}

u8* CopyBlock(const std::string& bytes, bool withTerminator, u32* size) {
  *size = static_cast<u32>(bytes.size()) + (withTerminator ? 1 : 0);
  if (*size == 0) return nullptr;
  auto* block = static_cast<u8*>(MEMORY_ALLOC(*size, "VRegValue"));
  if (!bytes.empty()) Memory::Copy(block, bytes.data(), static_cast<u32>(bytes.size()));
  if (withTerminator) block[bytes.size()] = 0;
  return block;
}

void ParseRecords(const std::string& text, const char* fileKey, Cache* cache) {
  LineReader reader(text);
  Line header;
  while (reader.Next(&header)) {
    if (header.length == 0) continue;  // a stray blank line is no record
    Line value{"", 0};
    const bool hasValue = reader.Next(&value);
    // The value line belongs to its record whatever becomes of the record, so that a
    // bad or repeated record never shifts the lines after it.
    const char type = header.text[0];
    if (type != kTypeCharInteger && type != kTypeCharString && type != kTypeCharBinary) continue;
    if (!BelongsToFile(header, fileKey)) continue;
    const std::string keyId(header.text + 1, header.length - 1);
    // A value this run already holds is newer than the file's.
    if (cache->find(SharedString(keyId.c_str())) != cache->end()) continue;

    Value parsed;
    if (type == kTypeCharInteger) {
      if (!hasValue || !ParseInteger(value, &parsed.number)) continue;
      parsed.type = kTypeInteger;
    } else {
      std::string bytes;
      if (value.length > 0xFFFFFFFEu) continue;
      VRegEscape::Decode(value.text, static_cast<u32>(value.length), &bytes);
      parsed.type = type == kTypeCharString ? kTypeString : kTypeBinary;
      parsed.block = CopyBlock(bytes, parsed.type == kTypeString, &parsed.size);
    }
    cache->emplace(SharedString(SharedString::kCopy, keyId.c_str()), parsed);
  }
}

// A new file beside path under a name nobody else uses.
bool CreateTempFile(const char* path, char* tempPath, u32 size, File::File** file) {
  for (u32 attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const i32 length = String::Format(tempPath, size, "%s.%08x.temp", path, Random::Next());
    if (length < 0 || static_cast<u32>(length) >= size) return false;
    if (File::Open(tempPath, File::kOpenWrite | File::kOpenCreateTruncate | File::kOpenExclusive, file)) return true;
    if (File::GetFileType(tempPath) == File::kTypeMissing) return false;  // refused for another reason
  }
  return false;
}

void Complain(const char* what, const char* path) {
  Log::PrintToStderr(FormatBuffer<Path::kMaxPath + 96>("VRegCompatFlush: %s %s\n", what, path));
}

}  // namespace

void ReadPrefsFile(const char* fileKey, const char* path, Cache* cache, FileSet* files) {
  PrefsFile record;
  record.path = path;
  const u32 type = File::GetFileType(path);
  if (type != File::kTypeMissing) {
    std::string text;
    if (type != File::kTypeFile || !ReadWholeFile(path, &text, &record.path)) {
      record.unreadable = true;
    } else {
      ParseRecords(text, fileKey, cache);
    }
  }
  files->insert_or_assign(SharedString(SharedString::kCopy, fileKey), record);
}

bool WritePrefsFile(const char* path, const std::string& text, bool hasRecords) {
  if (!hasRecords) {
    if (File::GetFileType(path) == File::kTypeMissing) return true;
    if (File::Delete(path)) return true;
    Complain("cannot remove", path);
    return false;
  }
  // A link, as dotfile managers leave them, stays a link: the file it leads to is the one
  // replaced, from its own folder, so that the rename never crosses volumes.
  char target[Path::kMaxPath];
  if (!VRegPlatform::FollowLinks(path, target, sizeof target)) {
    Complain("cannot follow the link", path);
    return false;
  }
  char tempPath[Path::kMaxPath];
  File::File* file = nullptr;
  if (!CreateTempFile(target, tempPath, sizeof tempPath, &file)) {
    Complain("cannot create a new file beside", target);
    return false;
  }
  // The mode first, so that a private file's values are never readable by others.
  bool ok = VRegPlatform::KeepMode(target, tempPath);
  ok = ok && text.size() <= 0xFFFFFFFFu && File::WriteBytes(file, text.data(), static_cast<u32>(text.size()));
  ok = ok && File::Flush(file);
  ok = File::Close(file) && ok;
  ok = ok && VRegPlatform::ReplaceFile(tempPath, target);
  if (!ok) {
    Complain("cannot write; the old file is left as it was:", path);
    File::Delete(tempPath);
  }
  return ok;
}

}  // namespace VReg
