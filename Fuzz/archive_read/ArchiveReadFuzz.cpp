// libFuzzer target: the input is an archive unit. It is opened, its name set is loaded
// from its listfile, and every name found there (and the special files) is read in
// pieces through the whole chain. Built by `make fuzz`, which also runs it for a
// bounded time from the reader fixtures as seeds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkListfile.h"

namespace {

// Files that claim more than this are left alone: their size is the archive's to
// claim, and the buffers it would take are not a finding.
constexpr u64 kLargestFileRead = 1u << 20;
constexpr u32 kPiece = 16 * 1024;

class InputUnit : public TypedIOUnit<IOUnitTypeCode("fuzz")> {
 public:
  InputUnit(u8 owned, IOUnit* inner, const u8* data, size_t size) : TypedIOUnit(owned, inner), data_(data), size_(size) {}

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (offset >= size_) return false;
    const u64 available = size_ - offset;
    const u32 delivered = available < count ? static_cast<u32>(available) : count;
    if (delivered < count && bytesRead == nullptr) return false;
    std::memcpy(buffer, data_ + offset, delivered);
    if (bytesRead != nullptr) *bytesRead = delivered;
    return true;
  }
  bool Write(const void*, u64, u32) override { return false; }
  bool Flush() override { return true; }
  bool GetSize(u64* size) override {
    *size = size_;
    return true;
  }
  bool SetSize(u64) override { return false; }
  File::File* GetFileHandle() override { return nullptr; }

 private:
  const u8* data_;
  size_t size_;
};

void ReadFile(VFileArchiveHandle archive, const char* name) {
  VFileFileHandle file = nullptr;
  if (VFileOpenFileEx(archive, name, VFILE_FIND_INTERNAL, &file) == 0) return;
  u64 size = 0;
  if (file->GetSize(&size) && size <= kLargestFileRead) {
    std::vector<u8> piece(kPiece);
    u32 got = 0;
    while (VFileReadFile(file, piece.data(), kPiece, &got) && got == kPiece) {
    }
    // A second pass from an offset that is not a sector boundary.
    std::vector<u8> whole(static_cast<size_t>(size) + 1);
    u32 read = 0;
    if (size > 1) file->Read(whole.data(), 1, static_cast<u32>(size - 1), &read);
  }
  IOUnit::Release(file);
}

}  // namespace

// A file's size is the archive's to claim, and a single-unit file is decoded through
// one buffer of that size (up to 4 GiB), which the system hands out lazily. The
// allocation limit is raised above that so that only memory really used counts; the
// resident-memory limit stays as it is.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> arguments;
  static char limit[] = "-malloc_limit_mb=4200";
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + 1, limit);
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size() - 1);
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IOUnit* unit = IOUnitMemory::Construct<InputUnit>(nullptr, nullptr, data, size);
  VFileArchiveHandle archive = nullptr;
  const bool opened = VFileOpenArchiveIOUnit(unit, "fuzz.vrk", 0, 0, &archive);
  IOUnit::Release(unit);
  if (!opened) return 0;

  std::vector<std::string> names = {"(listfile)", "(attributes)", "(signature)"};
  {
    ArchiveLock locked(archive);
    Vrk::LoadListfile(locked.Get());
    for (const ArchiveName& name : locked->names) names.push_back(name.name);
    Vrk::ReleaseListfile(locked.Get());
  }
  for (const std::string& name : names) {
    ReadFile(archive, name.c_str());
    VFileFindFile(nullptr, name.c_str(), 0, nullptr);
  }
  VFileCloseArchive(archive);
  return 0;
}
