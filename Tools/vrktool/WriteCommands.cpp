// create, add and delete: making and changing archives. A changed archive is written
// back when it is closed, so the close decides whether the command succeeded; each
// command works on a working file that takes the archive's name only then.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/compression/Compression.h"
#include "System/File/File.h"
#include "VrkTool.h"
#include "WorkingCopy.h"

namespace VrkTool {
namespace {

// 1 MiB at a time bounds the memory StoreFile needs, whatever the size of the file.
constexpr u32 kChunkSize = 1 << 20;
constexpr u32 kNameBufferSize = 1024;

// The initial values are what create uses without options: zlib at its default level, CRC32
// checksums and no user data. ParseCreateOptions overwrites only what the command line names.
struct CreateOptions {
  bool compressed = true;
  VFileCompressionEntry method = {0x02, 0};
  u32 blockFlags = 0;
  u32 checksums = VFILE_CHECKSUM_CRC32;
  u32 userDataSize = 0;
};

// Base 0 lets the prefix choose the notation: "16", "0x10" and "020" all give 16. On failure *out
// is left as it was.
bool ParseNumber(const std::string& text, u32 limit, u32* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // The whole text has to be a number, so "12k" fails at the 'k'. The sign is tested apart because
  // strtoull accepts "-1" and wraps it round to a huge value. A number too big for strtoull comes
  // back as its maximum, which is above every u32 limit.
  if (*end != '\0' || text[0] == '-' || value > limit) return false;
  *out = static_cast<u32>(value);
  return true;
}

// Starts at index 2, behind the archive and the folder. A repeated option overrides the earlier
// one, and rules that join two options wait until after the loop, so --level may stand before or
// after --compress.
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
    // Steps over the value here, so the loop's own increment lands on the next option.
    const std::string& value = arguments[++i];
    u32 number = 0;
    if (option == "--compress") {
      // "none" clears only this flag and leaves the method alone; a later --compress with a method
      // sets it again.
      options->compressed = value != "none";
      if (value == "zlib") {
        options->method.methodMask = 0x02;
      } else if (value == "bzip2") {
        options->method.methodMask = 0x10;
      } else if (value == "sparse") {
        options->method.methodMask = 0x20;
      } else if (value != "none") {
        // A mask may join methods: 0x12 is zlib (0x02) with bzip2 (0x10). Zero would name no
        // method, which is what "none" is for, so it is refused.
        if (!ParseNumber(value, 0xFF, &number) || number == 0) {
          *error = "--compress takes none, zlib, bzip2, sparse or a method mask, not " + value;
          return false;
        }
        options->method.methodMask = static_cast<u8>(number);
      }
    } else if (option == "--level") {
      if (!ParseNumber(value, Compression::kLevelFast, &number)) {
        *error = "--level takes 0 (the default), 1 (best) or 2 (fast), not " + value;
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
  // The other methods take no level.
  if (options->method.level != 0 && !(options->compressed && (options->method.methodMask & CompressionMethod::kZlib))) {
    *error = "--level applies to zlib compression only";
    return false;
  }
  // Set from the final state, so "--compress zlib --compress none" ends without the flag.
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
  // Stays -1 when the seek fails, so the one test below covers a failed seek and a failed ftell
  // alike.
  long size = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
  // The archive takes the size as a u32, so 0xFFFFFFFF bytes is the most that passes. The last
  // seek goes back to the start, where the copying loop has to begin.
  if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul || std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    *error = "\"" + diskPath + "\" cannot be stored: it is unreadable or 4 GiB or larger";
    return false;
  }
  VFileFileHandle file = nullptr;
  // The size is declared before any data is written, so the loop below must deliver exactly that
  // many bytes.
  if (!VFileCreateFile(archive, name.c_str(), static_cast<u32>(size), createFlags, &file)) {
    std::fclose(in);
    *error = "cannot create \"" + name + "\" in the archive";
    return false;
  }
  std::vector<u8> buffer(kChunkSize);
  bool read = true;
  bool written = true;
  // A file of 2,500,000 bytes goes in as 1,048,576, 1,048,576 and 402,848. An empty file skips the
  // loop and is still stored as an entry.
  for (u64 position = 0; read && written && position < static_cast<u64>(size);) {
    const u32 count = static_cast<u32>(std::min<u64>(kChunkSize, static_cast<u64>(size) - position));
    read = std::fread(buffer.data(), 1, count, in) == count;
    // A short read, as when the file shrank after it was measured, skips the write, so stale
    // buffer contents don't reach the archive.
    written = read && file->Write(buffer.data(), position, count);
    position += count;
  }
  std::fclose(in);
  // A file released short is taken out of the archive again.
  written = IOUnit::Release(file) && written;
  // Reading is tested first because a failed read makes written false too, and the disk file is
  // then the real cause.
  if (!read) {
    *error = "cannot read \"" + diskPath + "\"";
  } else if (!written) {
    *error = "cannot write \"" + diskPath + "\" into the archive as \"" + name + "\" (is the disk full?)";
  }
  return read && written;
}

// The files below dir, by their relative paths with '\' separators, in byte order.
bool FilesBelow(const std::string& dir, std::vector<std::string>* names) {
  // The library opens a plain folder through the same call as an archive, so its enumerator does
  // the recursive walk.
  VFileArchiveHandle folder = nullptr;
  if (!VFileOpenArchive(dir.c_str(), 0, 0, &folder)) return false;
  VFileEnumerator enumerator = nullptr;
  bool ok = VFileOpenArchiveEnumerator(folder, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, &enumerator);
  char name[kNameBufferSize];
  while (ok) {
    const u32 result = VFileReadArchiveEnumerator(enumerator, name, sizeof name);
    if (result == VFILE_ENTRY_END) break;
    // A name that doesn't fit fails the whole listing, so create stops instead of making an
    // archive that silently lacks a file.
    if (result == VFILE_ENTRY_NAME_TOO_LONG) ok = false;
    if (result == VFILE_ENTRY_FILE) names->push_back(name);
  }
  // The enumerator goes before the folder it walks.
  VFileCloseArchiveEnumerator(enumerator);
  VFileCloseArchive(folder);
  // Sorting makes the order in which files are stored independent of the order in which the disk
  // lists them.
  std::sort(names->begin(), names->end());
  return ok;
}

// Closes an archive, which writes it back (and flushes it) when it was changed, and
// after a success puts the working file in the archive's place.
int Finish(VFileArchiveHandle archive, WorkingCopy& work, int status) {
  // Closes after a failure too, so the archive has let go of the working file before the
  // destructor of WorkingCopy deletes it. The failed status then returns without a second message,
  // as its caller has already printed one.
  const bool written = VFileCloseArchive(archive);
  if (status != kSuccess) return status;
  if (!written) return Fail("writing the archive \"" + work.Target() + "\" failed");
  std::string error;
  return work.Commit(&error) ? kSuccess : Fail(error);
}

// The archive's working copy, opened to be changed; false with the reason.
bool OpenWorkingCopy(WorkingCopy& work, VFileArchiveHandle* archive, std::string* error) {
  // Tested before the copy, so a missing archive or a folder is refused without a working file
  // being made.
  if (File::GetFileType(work.Target().c_str()) != File::kTypeFile) {
    *error = "cannot open the archive \"" + work.Target() + "\"";
    return false;
  }
  if (!work.CopyTarget(error)) return false;
  // On failure the caller returns without Finish, and the destructor of WorkingCopy removes the
  // copy. The message names the archive the user typed, not the working name.
  if (!VFileOpenArchive(work.Path().c_str(), 0, VFILE_OPEN_WRITABLE, archive)) {
    *error = "cannot open the archive \"" + work.Target() + "\"";
    return false;
  }
  return true;
}

}  // namespace

int Create(const Arguments& arguments) {
  if (arguments.size() < 2) return Fail("usage: vrktool create ARCHIVE DIR [options]");
  const std::string& path = arguments[0];
  const std::string& dir = arguments[1];
  CreateOptions options;
  std::string error;
  // Options and folder are checked before WorkingCopy makes anything on the disk.
  if (!ParseCreateOptions(arguments, &options, &error)) return Fail(error);
  std::vector<std::string> names;
  if (!File::IsDirectory(dir.c_str()) || !FilesBelow(dir, &names)) return Fail("cannot list the folder \"" + dir + "\"");

  WorkingCopy work(path);
  IOUnit* unit = work.CreateEmpty(&error);
  if (unit == nullptr) return Fail(error);
  VFileArchiveHandle archive = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, path.c_str(), 0, options.userDataSize, &archive);
  // Dropped whether or not the creation succeeded; from here on the archive is reached through its
  // handle alone.
  IOUnit::Release(unit);
  if (!created) return Fail("cannot make an archive in \"" + work.Path() + "\"");
  // Checksums and method are settled before the first file is stored.
  VFileSetChecksumFlags(archive, options.checksums);
  if (options.compressed) VFileSetCompressionMethods(archive, 1, &options.method);

  for (const std::string& name : names) {
    // Names carry '\' and the disk wants '/': with the folder "in", the name "a\b.txt" is read
    // from "in/a/b.txt" but stored unchanged.
    std::string diskPath = dir + "/" + name;
    for (char& c : diskPath) {
      if (c == '\\') c = '/';
    }
    // The first file that fails ends the command. Fail's nonzero status keeps Finish from
    // committing, so no partial archive appears under the target name.
    if (!StoreFile(archive, name, diskPath, options.blockFlags, &error)) return Finish(archive, work, Fail(error));
  }
  return Finish(archive, work, kSuccess);
}

int Add(const Arguments& arguments) {
  if (arguments.size() != 3) return Fail("usage: vrktool add ARCHIVE NAME FILE");
  WorkingCopy work(arguments[0]);
  VFileArchiveHandle archive = nullptr;
  std::string error;
  if (!OpenWorkingCopy(work, &archive, &error)) return Fail(error);
  // Unlike create, add takes no options: it asks for compression each time and may replace an
  // entry of the same name.
  if (!StoreFile(archive, ArchiveName(arguments[1]), arguments[2], VFILE_CREATE_REPLACE | VFILE_BLOCK_COMPRESSED,
                 &error)) {
    return Finish(archive, work, Fail(error));
  }
  return Finish(archive, work, kSuccess);
}

int Delete(const Arguments& arguments) {
  if (arguments.size() != 2) return Fail("usage: vrktool delete ARCHIVE NAME");
  WorkingCopy work(arguments[0]);
  VFileArchiveHandle archive = nullptr;
  std::string error;
  if (!OpenWorkingCopy(work, &archive, &error)) return Fail(error);
  const std::string name = ArchiveName(arguments[1]);
  // The marker takes the place of the file's own entry.
  VFileDeleteFile(archive, name.c_str(), 0);
  // The result of the deletion isn't looked at, so a name the archive doesn't hold gets a marker
  // as well; the marker alone decides whether the command goes on to commit.
  if (!VFileCreateDeleteMarker(archive, name.c_str())) {
    return Finish(archive, work, Fail("cannot write a delete marker for \"" + name + "\""));
  }
  return Finish(archive, work, kSuccess);
}

}  // namespace VrkTool
