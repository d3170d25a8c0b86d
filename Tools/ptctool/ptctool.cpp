// ptctool: applies and describes patch blocks from the command line, through the same code
// as the installer. Exit status: 0 success, 1 failure, 2 bad usage.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/InstallerStrings.h"
#include "Packages/IOUnit/IOChecksumUnit.h"
#include "repack/BsDiffApply.h"
#include "repack/PatchBlock.h"
#include "System/Thread/WorkerPool.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: ptctool apply SOURCE PATCH OUT [--crc HEX]\n"
    "       ptctool info PATCH\n"
    "\n"
    "apply   applies the patch block to SOURCE and writes the target to OUT, which appears\n"
    "        only when it is complete; on failure OUT is not created (nor an existing one\n"
    "        changed). --crc gives the source's recorded CRC-32; without it the CRC is\n"
    "        computed from SOURCE.\n"
    "info    prints the block's header fields and, for BSDIFF40 blocks, its block lengths.\n";

// Bounds the tries in WriteWhole: the plain ".temp" name first, then up to 15 names with a random
// part.
constexpr u32 kWorkingNameAttempts = 16;

int Fail(const std::string& text) {
  std::fprintf(stderr, "ptctool: %s\n", text.c_str());
  return kFailure;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "ptctool: %s (try --help)\n", text.c_str());
  return kUsageError;
}

// The text comes from errno, so call this straight after the call that failed, before anything
// else can change errno.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

// A whole file, mapped read-only: inputs are only read, and mapping them costs no copy.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() {
    // The length must be the one given to mmap. An empty file was never mapped, so data_ is still
    // null and there is nothing to unmap.
    if (data_ != nullptr) munmap(data_, size_);
  }
  // The object owns its mapping; a copy would unmap the same pages a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Call it once per object, since a second successful call would overwrite data_ and lose the
  // first mapping. On false, *error holds the reason. An empty file succeeds, with Data() null and
  // Size() 0.
  bool Open(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = SystemError("cannot open", path);
      return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
      *error = SystemError("cannot read", path);
    } else if (!S_ISREG(info.st_mode)) {
      *error = "\"" + path + "\" is not a plain file";
      ok = false;
    } else if (info.st_size > 0) {
      // mmap refuses a length of 0, which is why empty files never reach this branch.
      size_ = static_cast<u64>(info.st_size);
      void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data == MAP_FAILED) {
        *error = SystemError("cannot read", path);
        // Keeps the pair consistent after a failure: a null data_ always goes with a size_ of 0.
        size_ = 0;
        ok = false;
      } else {
        data_ = data;
      }
    }
    // The mapping outlives the descriptor, so this can be closed at once. Messages that read errno
    // are already built by now, so close cannot spoil them.
    close(fd);
    return ok;
  }

  const void* Data() const { return data_; }
  u64 Size() const { return size_; }

 private:
  void* data_ = nullptr;
  u64 size_ = 0;
};

// write may take fewer bytes than asked, so the loop moves on by what was taken: of 10 bytes with
// 4 written, the next call gets data + 4 and size 6. A size of 0 succeeds without a write.
bool WriteAll(int fd, const u8* data, u64 size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    // A signal that arrives before any byte is written is no failure; the same piece is tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, otherwise the loop could spin without progress.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<u64>(written);
  }
  return true;
}

// Writes the file beside its final place under a working name and renames it into place
// when it is complete, so that OUT is never a partial file.
bool WriteWhole(const std::string& path, const u8* data, u64 size, std::string* error) {
  // The working name stays in the folder of the final one, because rename cannot move a file
  // across file systems.
  std::string working = path + ".temp";
  int fd = -1;
  for (u32 attempt = 0; attempt < kWorkingNameAttempts; ++attempt) {
    // O_EXCL makes open fail with EEXIST instead of writing into a file that already has this
    // name. Only that error is worth another name; any other, such as a missing folder, ends the
    // loop.
    fd = open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
    char suffix[32];
    // For "a.bin" this gives a name like "a.bin.0000beef.temp". The suffix is 14 characters and
    // its terminator, well within the 32 bytes.
    std::snprintf(suffix, sizeof suffix, ".%08x.temp", Random32());
    working = path + suffix;
  }
  if (fd < 0) {
    *error = SystemError("cannot create", working);
    return false;
  }
  bool ok = WriteAll(fd, data, size);
  if (!ok) *error = SystemError("cannot write", working);
  // close may be the first to report a write that failed late, so its result counts. It runs after
  // a failed write as well, but then the earlier message is kept.
  if (close(fd) != 0 && ok) {
    *error = SystemError("cannot write", working);
    ok = false;
  }
  // rename replaces an existing OUT in one step, so readers see either the old file or the whole
  // new one.
  if (ok && rename(working.c_str(), path.c_str()) != 0) {
    *error = SystemError("cannot rename \"" + working + "\" to", path);
    ok = false;
  }
  // Reached only when this call created the working file, so it cannot remove one that belongs to
  // somebody else.
  if (!ok) unlink(working.c_str());
  return ok;
}

// Takes 1 to 8 hexadecimal digits with an optional 0x or 0X: "0x1F" gives 31. *crc is written only
// on success.
bool ParseCRC(const std::string& text, u32* crc) {
  std::string digits = text;
  // A bare "0x" is not shortened, since nothing would follow it; the digit check then refuses its
  // 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  // Eight digits are exactly 32 bits, so the cast to u32 below loses nothing.
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits) {
    // strtoul alone would accept leading blanks and a sign, and would stop silently at a bad
    // character.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  *crc = static_cast<u32>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

int Apply(const std::vector<std::string>& arguments) {
  std::vector<std::string> paths;
  // Stays 0 without --crc, and PTCApply gets the same value for "--crc 0", so the two cannot be
  // told apart.
  u32 crc = 0;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--crc") {
      if (i + 1 == arguments.size()) return UsageError("--crc needs a value");
      // The increment steps onto the value, so the message below quotes the value and not "--crc".
      if (!ParseCRC(arguments[++i], &crc))
        return UsageError("--crc needs up to 8 hexadecimal digits, not \"" + arguments[i] + "\"");
    } else if (arguments[i].size() > 1 && arguments[i][0] == '-') {
      return UsageError("unknown option \"" + arguments[i] + "\"");
    } else {
      // A lone "-" also lands here, as an ordinary path. Options and paths may be mixed; only the
      // order of the paths matters.
      paths.push_back(arguments[i]);
    }
  }
  if (paths.size() != 3) return UsageError("usage: ptctool apply SOURCE PATCH OUT [--crc HEX]");

  std::string error;
  MappedFile source;
  MappedFile patch;
  if (!source.Open(paths[0], &error) || !patch.Open(paths[1], &error)) return Fail(error);
  // Far larger than a thread's stack.
  auto output = std::make_unique<InlineBuffer>();
  const Result result =
      VLUpdate::PTCApply(paths[1].c_str(), patch.Data(), patch.Size(), *output, source.Data(), source.Size(), crc);
  // Leaves before WriteWhole, so a patch that does not apply never touches OUT.
  if (result.IsError()) return Fail(result.message);
  if (!WriteWhole(paths[2], output->Data(), output->Count(), &error)) return Fail(error);
  return kSuccess;
}

// For display only: "unknown" is not an error here, Info rejects such a type after printing it.
const char* TypeName(u8 type) {
  switch (type) {
    case PatchBlock::kTypeCopy:
      return "copy";
    case PatchBlock::kTypeBsDiff:
      return "BSDIFF40";
    case PatchBlock::kTypePackedBsDiff:
      return "packed BSDIFF40";
    case PatchBlock::kTypeOgg:
      return "Ogg Vorbis";
    default:
      return "unknown";
  }
}

// Prints the header fields before judging them, so a block with a wrong version or type still
// shows what it holds and then ends with status 1.
int Info(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return UsageError("usage: ptctool info PATCH");
  std::string error;
  MappedFile patch;
  if (!patch.Open(arguments[0], &error)) return Fail(error);
  const u8* data = static_cast<const u8*>(patch.Data());
  PatchBlock::Header header;
  if (!PatchBlock::ReadHeader(data, patch.Size(), &header)) {
    return Fail("\"" + arguments[0] + "\" is too short to be a patch block (" + std::to_string(patch.Size()) +
                " bytes)");
  }
  std::printf("header size: %u\nversion: %u\ntype: %u (%s)\nsource CRC: 0x%08x\nsource size: %u\ntarget size: %u\n",
              header.headerSize, header.version, header.type, TypeName(header.type), header.sourceCRC,
              header.sourceSize, header.targetSize);
  if (header.headerSize != PatchBlock::kHeaderSize || header.version != PatchBlock::kVersion)
    return Fail("\"" + arguments[0] + "\" has an invalid header");
  if (header.type == PatchBlock::kTypeBsDiff || header.type == PatchBlock::kTypePackedBsDiff) {
    BsDiffLayout layout;
    // A block that is only a header and has an empty target carries no lengths to read. A bare
    // header with a nonzero target size goes on to ReadBsDiffLayout.
    if (patch.Size() == PatchBlock::kHeaderSize && header.targetSize == 0) {
      std::printf("header only: yes\n");
    } else if (!ReadBsDiffLayout(data, patch.Size(), &layout)) {
      return Fail("the BSDIFF40 blocks of \"" + arguments[0] + "\" do not fit the block or its target size");
    } else {
      if (layout.packed) std::printf("expanded size: %llu\n", static_cast<unsigned long long>(layout.blockSize));
      std::printf("control length: %u\ndifference length: %u\nextra length: %llu\n", layout.controlLength,
                  layout.differenceLength, static_cast<unsigned long long>(layout.extraLength));
    }
  } else if (header.type != PatchBlock::kTypeCopy && header.type != PatchBlock::kTypeOgg) {
    return Fail("\"" + arguments[0] + "\" has an unknown type");
  }
  // printf only fills a buffer, so a full disk or closed pipe may first show up in this flush.
  return std::fflush(stdout) == 0 ? kSuccess : Fail("cannot write the description");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return kSuccess;
  }
  if (argc < 2) return UsageError("no command given");
  // argv + 2 is within bounds because argc is at least 2 here; with no further arguments the
  // vector is empty.
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  if (std::strcmp(argv[1], "apply") == 0) {
    // The source's CRC is summed on these workers, as the installer's archive library does.
    WorkerPool workers;
    IOChecksumUnit::SetWorkerPool(&workers);
    const int status = Apply(arguments);
    // The pool is a local of this block, so the pointer is taken back before the pool is
    // destroyed.
    IOChecksumUnit::SetWorkerPool(nullptr);
    return status;
  }
  if (std::strcmp(argv[1], "info") == 0) return Info(arguments);
  return UsageError(std::string("unknown command \"") + argv[1] + "\"");
}
