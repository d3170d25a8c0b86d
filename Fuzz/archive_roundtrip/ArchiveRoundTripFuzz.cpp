// libFuzzer target: write, then read back. The input chooses a few files (names from a
// small alphabet, so that spellings of one name collide), their sizes, contents, create
// flags and the way they are written, the archive's compression list and checksums, and
// when the archive is closed and reopened for more changes. A model of what the archive
// must hold follows every step; after every write-back the archive is reopened and each
// live name must read back byte for byte, every removed name must be gone, and the
// listing must name the live files once each. Any difference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Support/GrowableMemoryUnit.h"

namespace {

// Bounds that keep one input at a few milliseconds.
constexpr u32 kMaxOperations = 12;
constexpr u32 kMaxSessions = 3;
constexpr u32 kMaxTotalBytes = 160 * 1024;
constexpr u32 kSector = 4096;
constexpr const char* kArchiveName = "roundtrip.vrk";

constexpr VFileCompressionEntry kMethods[] = {
    {0x02, 0}, {0x02, 1}, {0x02, 2}, {0x10, 0}, {0x20, 0}, {0x22, 0}, {0x22, 2}, {0x30, 0},
};
constexpr u32 kChecksums[] = {0, VFILE_CHECKSUM_CRC32, VFILE_CHECKSUM_MD5, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5};
constexpr u32 kCreateFlags[] = {0, VFILE_BLOCK_COMPRESSED, VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SINGLE_UNIT};
// Sizes around the sector boundaries, and a few larger files that fan out to the workers.
constexpr u32 kFixedSizes[] = {0, 1, kSector - 1, kSector, kSector + 1, 3 * kSector, 9 * kSector + 17};
constexpr char kNameAlphabet[] = "aAbBcC\\/.";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "round trip: %s\n", what.c_str());
  std::abort();
}

// The input, read one value at a time; past its end every value is 0.
class Input {
 public:
  Input(const u8* data, size_t size) : data_(data), size_(size) {}
  u8 Byte() { return position_ < size_ ? data_[position_++] : 0; }
  u32 Word() { return Byte() | (Byte() << 8); }
  bool Empty() const { return position_ >= size_; }

 private:
  const u8* data_;
  size_t size_;
  size_t position_ = 0;
};

// The spelling the archive treats as the same name.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return folded;
}

// Another spelling of the same name, so that lookups are not only by the spelling written.
std::string OtherSpelling(const std::string& name) {
  std::string other = name;
  for (char& c : other) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c == '\\') {
      c = '/';
    }
  }
  return other;
}

std::string Name(Input& in) {
  const u32 length = 1 + in.Byte() % 5;
  std::string name;
  for (u32 i = 0; i < length; ++i) name += kNameAlphabet[in.Byte() % (sizeof kNameAlphabet - 1)];
  return name;
}

u32 Size(Input& in) {
  const u8 kind = in.Byte() % 10;
  if (kind < sizeof kFixedSizes / sizeof kFixedSizes[0]) return kFixedSizes[kind];
  if (kind == 7) return 1 + in.Word() % 700;
  if (kind == 8) return 2 * kSector + in.Word() % (2 * kSector);
  return 8 * kSector + in.Word() % (16 * kSector);
}

std::vector<u8> Content(Input& in, u32 size) {
  std::vector<u8> data(size);
  const u8 kind = in.Byte() % 4;
  u32 x = 0x9E3779B9u ^ (in.Byte() * 0x01000193u) ^ size;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  if (kind == 1) {
    // A short motif repeated: every method shrinks it.
    u8 motif[8];
    const u32 length = 1 + in.Byte() % 8;
    for (u32 i = 0; i < length; ++i) motif[i] = in.Byte();
    for (u32 i = 0; i < size; ++i) data[i] = motif[i % length];
  } else if (kind == 2) {
    for (u32 i = 0; i < size; ++i) data[i] = static_cast<u8>(next() >> 24);
  } else if (kind == 3) {
    // Runs of zeros and of noise, so that some sectors shrink and others do not.
    for (u32 i = 0; i < size;) {
      const u32 run = std::min<u32>(size - i, 1 + next() % (2 * kSector));
      const bool noise = (next() & 1) != 0;
      for (u32 end = i + run; i < end; ++i) data[i] = noise ? static_cast<u8>(next() >> 24) : 0;
    }
  }
  return data;
}

// What the archive must hold: content by folded name, and every name ever removed.
struct Model {
  std::map<std::string, std::vector<u8>> live;
  std::set<std::string> gone;
};

void Session(std::vector<u8>* bytes, Input& in, Model& model, u32* budget, bool create) {
  IOUnit* unit = GrowableMemoryUnit::Create(bytes);
  VFileArchiveHandle archive = nullptr;
  const bool opened = create ? VFileCreateArchiveIOUnit(unit, kArchiveName, 0, in.Byte() % 3 * 700, &archive)
                             : VFileOpenArchiveIOUnit(unit, kArchiveName, 0, VFILE_OPEN_WRITABLE, &archive);
  IOUnit::Release(unit);
  if (!opened) Fail(create ? "the archive cannot be created" : "the archive cannot be reopened for writing");

  VFileCompressionEntry list[3];
  const u32 count = 1 + in.Byte() % 3;
  for (u32 i = 0; i < count; ++i) list[i] = kMethods[in.Byte() % (sizeof kMethods / sizeof kMethods[0])];
  if (!VFileSetCompressionMethods(archive, count, list)) Fail("the compression list is refused");
  if (!VFileSetChecksumFlags(archive, kChecksums[in.Byte() % 4])) Fail("the checksum flags are refused");

  const u32 operations = 1 + in.Byte() % kMaxOperations;
  for (u32 op = 0; op < operations && !in.Empty(); ++op) {
    const u8 kind = in.Byte() % 8;
    const std::string name = Name(in);
    const std::string key = Folded(name);
    const bool exists = model.live.count(key) != 0;
    if (kind == 7) {
      const u32 removed = VFileDeleteFile(archive, name.c_str(), 0);
      if (removed != (exists ? 1u : 0u)) Fail("deleting " + name + " answered " + std::to_string(removed));
      if (exists) {
        model.live.erase(key);
        model.gone.insert(key);
      }
      continue;
    }
    const bool replace = kind >= 5;
    const u32 flags = kCreateFlags[in.Byte() % 3] | (replace ? VFILE_CREATE_REPLACE : 0);
    const u32 size = std::min(Size(in), *budget);
    const std::vector<u8> data = Content(in, size);
    const u32 chunk = in.Byte() % 2 == 0 ? size : 1 + in.Word() % 9000;

    VFileFileHandle file = nullptr;
    const bool created = VFileCreateFile(archive, name.c_str(), size, flags, &file);
    if (exists && !replace) {
      if (created) Fail("creating the existing " + name + " without replacing succeeded");
      continue;
    }
    if (!created) Fail("creating " + name + " failed");
    bool written = true;
    for (u32 done = 0; written && done < size;) {
      const u32 piece = std::min(chunk, size - done);
      written = IOUnit::Append(file, data.data() + done, piece);
      done += piece;
    }
    if (!written) Fail("writing " + name + " failed");
    if (!IOUnit::Release(file)) Fail("finishing " + name + " failed");
    *budget -= size;
    model.live[key] = data;
    model.gone.erase(key);
  }
  if (!VFileCloseArchive(archive)) Fail("the write-back failed");
}

void ReadInPieces(VFileArchiveHandle archive, const std::string& name, const std::vector<u8>& expected, u32 piece) {
  VFileFileHandle file = nullptr;
  if (VFileOpenFileEx(archive, name.c_str(), 0, &file) != 1) Fail(name + " cannot be opened");
  u64 size = 0;
  if (!file->GetSize(&size) || size != expected.size()) Fail(name + " has the wrong size");
  std::vector<u8> content(expected.size() + piece);
  u32 done = 0;
  for (;;) {
    u32 got = 0;
    if (!VFileReadFile(file, content.data() + done, piece, &got)) Fail(name + " cannot be read");
    done += got;
    if (got < piece) break;
  }
  IOUnit::Release(file);
  content.resize(done);
  if (content != expected) Fail(name + " read in pieces of " + std::to_string(piece) + " differs");
}

void Verify(std::vector<u8>* bytes, const Model& model, u32 piece) {
  IOUnit* unit = GrowableMemoryUnit::Create(bytes);
  VFileArchiveHandle archive = nullptr;
  const bool opened = VFileOpenArchiveIOUnit(unit, kArchiveName, 0, 0, &archive);
  IOUnit::Release(unit);
  if (!opened) Fail("the written archive cannot be opened");

  for (const auto& [key, expected] : model.live) {
    const std::string spelling = OtherSpelling(key);
    void* buffer = nullptr;
    u32 size = 0;
    if (!VFileLoadFile(archive, spelling.c_str(), &buffer, &size, 0, 0)) Fail(key + " cannot be loaded");
    const bool same = size == expected.size() && (size == 0 || std::memcmp(buffer, expected.data(), size) == 0);
    std::free(buffer);
    if (!same) Fail(key + " differs");
    ReadInPieces(archive, key, expected, piece);
  }
  for (const std::string& key : model.gone) {
    if (VFileFindFile(archive, key.c_str(), 0, nullptr) != VFILE_FOUND_NONE) Fail("the removed " + key + " is found");
  }

  VFileEnumerator enumerator = nullptr;
  if (!VFileOpenArchiveEnumerator(archive, nullptr, VFILE_ENUM_FILES | VFILE_ENUM_RECURSIVE, &enumerator)) {
    Fail("the archive cannot be listed");
  }
  std::multiset<std::string> listed;
  char entry[VFILE_MAX_PATH];
  u32 result = 0;
  while ((result = VFileReadArchiveEnumerator(enumerator, entry, sizeof entry)) == VFILE_ENTRY_FILE) {
    listed.insert(Folded(entry));
  }
  VFileCloseArchiveEnumerator(enumerator);
  if (result != VFILE_ENTRY_END) Fail("the listing ends with " + std::to_string(result));
  std::multiset<std::string> expected;
  for (const auto& item : model.live) expected.insert(item.first);
  if (listed != expected) {
    std::string report = "the listing differs:";
    for (const std::string& name : listed) report += " [" + name + "]";
    report += " expected";
    for (const std::string& name : expected) report += " [" + name + "]";
    Fail(report);
  }

  // The listfile itself names each live file once: a name left over would be reported
  // as unknown on every later load.
  void* text = nullptr;
  u32 length = 0;
  if (!VFileLoadFile(archive, Vrk::kListfileName, &text, &length, 0, 0)) Fail("the listfile cannot be loaded");
  std::multiset<std::string> lines;
  std::string line;
  for (u32 i = 0; i < length; ++i) {
    const char c = static_cast<const char*>(text)[i];
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.empty()) {
      lines.insert(Folded(line));
      line.clear();
    }
  }
  std::free(text);
  if (!line.empty() || lines != expected) Fail("the listfile does not name the live files once each");
  if (!VFileCloseArchive(archive)) Fail("closing the read archive failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::vector<u8> bytes;
  Model model;
  u32 budget = kMaxTotalBytes;
  const u32 sessions = 1 + in.Byte() % kMaxSessions;
  const u32 piece = 1 + in.Word() % (3 * kSector);
  for (u32 session = 0; session < sessions; ++session) {
    Session(&bytes, in, model, &budget, session == 0);
    Verify(&bytes, model, piece);
    if (in.Empty()) break;
  }
  return 0;
}
