// create, add and delete: making and changing archives. A changed archive is written
// back when it is closed, so the close decides whether the command succeeded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "System/File/File.h"
#include "VrkTool.h"

namespace VrkTool {
namespace {

constexpr u32 kCreateMode = File::kOpenRead | File::kOpenWrite | File::kOpenNoLock | File::kOpenCreateTruncate;
constexpr u32 kChunkSize = 1 << 20;
constexpr u32 kNameBufferSize = 1024;

struct CreateOptions {
  bool compressed = true;
  VFileCompressionEntry method = {0x02, 0};
  u32 blockFlags = 0;
  u32 checksums = VFILE_CHECKSUM_CRC32;
  u32 userDataSize = 0;
};

bool ParseNumber(const std::string& text, u32 limit, u32* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || text[0] == '-' || value > limit) return false;
  *out = static_cast<u32>(value);
  return true;
}

bool ParseCreateOptions(const Arguments& arguments, CreateOptions* options, std::string* error) {
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (option == "--single-unit") {
      options->blockFlags |= VFILE_BLOCK_SINGLE_UNIT;
      continue;
    }
    if (!hasValue) {
      *error = "unknown option or missing value: " + option;
      return false;
    }
    const std::string& value = arguments[++i];
    u32 number = 0;
    if (option == "--compress") {
      options->compressed = value != "none";
      if (value == "zlib") {
        options->method.methodMask = 0x02;
      } else if (value == "bzip2") {
        options->method.methodMask = 0x10;
      } else if (value == "sparse") {
        options->method.methodMask = 0x20;
      } else if (value != "none") {
        if (!ParseNumber(value, 0xFF, &number) || number == 0) {
          *error = "--compress takes none, zlib, bzip2, sparse or a method mask, not " + value;
          return false;
        }
        options->method.methodMask = static_cast<u8>(number);
      }
    } else if (option == "--level") {
      if (!ParseNumber(value, 0xFF, &number)) {
        *error = "--level takes a number from 0 to 255, not " + value;
        return false;
      }
      options->method.level = static_cast<u8>(number);
    } else if (option == "--checksums") {
      if (value == "crc") {
        options->checksums = VFILE_CHECKSUM_CRC32;
      } else if (value == "md5") {
        options->checksums = VFILE_CHECKSUM_MD5;
      } else if (value == "both") {
        options->checksums = VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5;
      } else if (value == "none") {
        options->checksums = 0;
      } else {
        *error = "--checksums takes crc, md5, both or none, not " + value;
        return false;
      }
    } else if (option == "--user-data") {
      if (!ParseNumber(value, 0xFFFFFFFFu, &number)) {
        *error = "--user-data takes a byte count, not " + value;
        return false;
      }
      options->userDataSize = number;
    } else {
      *error = "unknown option " + option;
      return false;
    }
  }
  if (options->compressed) options->blockFlags |= VFILE_BLOCK_COMPRESSED;
  return true;
}

// Stores the disk file at diskPath as name; false with the reason.
bool StoreFile(VFileArchiveHandle archive, const std::string& name, const std::string& diskPath, u32 createFlags,
               std::string* error) {
  std::FILE* in = std::fopen(diskPath.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot open \"" + diskPath + "\"";
    return false;
  }
  long size = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
  if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul || std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    *error = "\"" + diskPath + "\" cannot be stored: it is unreadable or 4 GiB or larger";
    return false;
  }
  VFileFileHandle file = nullptr;
  if (!VFileCreateFile(archive, name.c_str(), static_cast<u32>(size), createFlags, &file)) {
    std::fclose(in);
    *error = "cannot create \"" + name + "\" in the archive";
    return false;
  }
  std::vector<u8> buffer(kChunkSize);
  bool ok = true;
  for (u64 position = 0; ok && position < static_cast<u64>(size);) {
    const u32 count = static_cast<u32>(std::min<u64>(kChunkSize, static_cast<u64>(size) - position));
    ok = std::fread(buffer.data(), 1, count, in) == count && file->Write(buffer.data(), position, count);
    position += count;
  }
  std::fclose(in);
  // A file released short is taken out of the archive again.
  if (!IOUnit::Release(file) || !ok) {
    *error = "cannot store \"" + diskPath + "\" as \"" + name + "\"";
    return false;
  }
  return true;
}

// The files below dir, by their relative paths with '\' separators, in byte order.
bool FilesBelow(const std::string& dir, std::vector<std::string>* names) {
  VFileArchiveHandle folder = nullptr;
  if (!VFileOpenArchive(dir.c_str(), 0, 0, &folder)) return false;
  VFileEnumerator enumerator = nullptr;
  bool ok = VFileOpenArchiveEnumerator(folder, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, &enumerator);
  char name[kNameBufferSize];
  while (ok) {
    const u32 result = VFileReadArchiveEnumerator(enumerator, name, sizeof name);
    if (result == VFILE_ENTRY_END) break;
    if (result == VFILE_ENTRY_NAME_TOO_LONG) ok = false;
    if (result == VFILE_ENTRY_FILE) names->push_back(name);
  }
  VFileCloseArchiveEnumerator(enumerator);
  VFileCloseArchive(folder);
  std::sort(names->begin(), names->end());
  return ok;
}

// Closes an archive, writing it back when it was changed.
int Finish(VFileArchiveHandle archive, const std::string& path, int status) {
  if (!VFileCloseArchive(archive) && status == kSuccess) return Fail("writing the archive \"" + path + "\" failed");
  return status;
}

bool OpenWritable(const std::string& path, VFileArchiveHandle* archive) {
  return File::GetFileType(path.c_str()) == File::kTypeFile &&
         VFileOpenArchive(path.c_str(), 0, VFILE_OPEN_WRITABLE, archive);
}

}  // namespace

int Create(const Arguments& arguments) {
  if (arguments.size() < 2) return Fail("usage: vrktool create ARCHIVE DIR [options]");
  const std::string& path = arguments[0];
  const std::string& dir = arguments[1];
  CreateOptions options;
  std::string error;
  if (!ParseCreateOptions(arguments, &options, &error)) return Fail(error);
  std::vector<std::string> names;
  if (!File::IsDirectory(dir.c_str()) || !FilesBelow(dir, &names)) return Fail("cannot list the folder \"" + dir + "\"");

  IOUnit* unit = IOFileUnit::Create(nullptr, path.c_str(), kCreateMode);
  if (unit == nullptr) return Fail("cannot create \"" + path + "\"");
  VFileArchiveHandle archive = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, path.c_str(), 0, options.userDataSize, &archive);
  IOUnit::Release(unit);
  if (!created) return Fail("cannot make an archive in \"" + path + "\"");
  VFileSetChecksumFlags(archive, options.checksums);
  if (options.compressed) VFileSetCompressionMethods(archive, 1, &options.method);

  for (const std::string& name : names) {
    std::string diskPath = dir + "/" + name;
    for (char& c : diskPath) {
      if (c == '\\') c = '/';
    }
    if (!StoreFile(archive, name, diskPath, options.blockFlags, &error)) return Finish(archive, path, Fail(error));
  }
  return Finish(archive, path, kSuccess);
}

int Add(const Arguments& arguments) {
  if (arguments.size() != 3) return Fail("usage: vrktool add ARCHIVE NAME FILE");
  VFileArchiveHandle archive = nullptr;
  if (!OpenWritable(arguments[0], &archive)) return Fail("cannot open the archive \"" + arguments[0] + "\"");
  std::string error;
  if (!StoreFile(archive, ArchiveName(arguments[1]), arguments[2], VFILE_CREATE_REPLACE | VFILE_BLOCK_COMPRESSED,
                 &error)) {
    return Finish(archive, arguments[0], Fail(error));
  }
  return Finish(archive, arguments[0], kSuccess);
}

int Delete(const Arguments& arguments) {
  if (arguments.size() != 2) return Fail("usage: vrktool delete ARCHIVE NAME");
  VFileArchiveHandle archive = nullptr;
  if (!OpenWritable(arguments[0], &archive)) return Fail("cannot open the archive \"" + arguments[0] + "\"");
  const std::string name = ArchiveName(arguments[1]);
  // The marker takes the place of the file's own entry.
  VFileDeleteFile(archive, name.c_str(), 0);
  if (!VFileCreateDeleteMarker(archive, name.c_str())) {
    return Finish(archive, arguments[0], Fail("cannot write a delete marker for \"" + name + "\""));
  }
  return Finish(archive, arguments[0], kSuccess);
}

}  // namespace VrkTool
