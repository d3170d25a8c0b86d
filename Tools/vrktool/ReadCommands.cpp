// list, cat and extract: reading an archive's listed files.
#include <cstdio>

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "System/File/File.h"
#include "VrkTool.h"

namespace VrkTool {
namespace {

// Names in the name set are shorter than this.
constexpr u32 kNameBufferSize = 1024;
// 1 MiB (1048576 bytes). ReadWhole also takes a read shorter than this as the end of the file.
constexpr u32 kChunkSize = 1 << 20;

// Owns an archive handle for one scope. The constructor cannot report failure, so callers must
// check Get() for null before using it.
class OpenArchive {
 public:
  explicit OpenArchive(const std::string& path, u32 flags = 0) {
    // Sets the handle back to null on failure, whatever the call left there, so that the
    // destructor closes only archives that did open.
    if (!VFileOpenArchive(path.c_str(), 0, flags, &handle_)) handle_ = nullptr;
  }
  ~OpenArchive() {
    if (handle_ != nullptr) VFileCloseArchive(handle_);
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;

  VFileArchiveHandle Get() const { return handle_; }

 private:
  VFileArchiveHandle handle_ = nullptr;
};

// Calls write with each piece of the stored file's content; false when reading or
// writing fails.
template <typename Write>
bool ReadWhole(VFileArchiveHandle archive, const std::string& name, Write write, std::string* error) {
  VFileFileHandle file = nullptr;
  // Any result but 1 is treated as not found. The handle is released on that path too, in case one
  // was set along with another result.
  if (VFileOpenFileEx(archive, name.c_str(), 0, &file) != 1) {
    *error = "no file \"" + name + "\" in the archive";
    IOUnit::Release(file);
    return false;
  }
  std::vector<u8> buffer(kChunkSize);
  bool ok = true;
  for (;;) {
    u32 read = 0;
    if (!VFileReadFile(file, buffer.data(), kChunkSize, &read)) {
      *error = "cannot read \"" + name + "\"";
      ok = false;
      break;
    }
    // write is never called with 0 bytes, so an empty stored file succeeds without a single call.
    if (read > 0 && !write(buffer.data(), read)) {
      *error = "cannot write the content of \"" + name + "\"";
      ok = false;
      break;
    }
    // A short read ends the file. With 2.5 MiB the third read returns 524288 bytes and is the
    // last; with exactly 2 MiB the third returns 0.
    if (read < kChunkSize) break;
  }
  IOUnit::Release(file);
  return ok;
}

// A name that would land outside the folder it is extracted into.
bool LeavesFolder(const std::string& name) {
  // A leading separator would make the name a rooted path, and an empty name would leave only the
  // folder itself.
  if (name.empty() || name[0] == '\\' || name[0] == '/') return true;
  // Refuses drive forms such as "C:x", where the second character is a colon. Everything else is
  // left to StaysInFolder.
  if (name.size() >= 2 && name[1] == ':') return true;
  return !Vrk::StaysInFolder(name.c_str());
}

}  // namespace

// Opens the archive for itself and closes it before returning. Names are appended to *names, and
// after a failure those read so far remain in it, so use the list only on true.
bool ListNames(const std::string& archivePath, std::vector<std::string>* names, std::string* error) {
  OpenArchive archive(archivePath);
  if (archive.Get() == nullptr) {
    *error = "cannot open the archive \"" + archivePath + "\"";
    return false;
  }
  VFileEnumerator enumerator = nullptr;
  if (!VFileOpenArchiveEnumerator(archive.Get(), nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, &enumerator)) {
    *error = "cannot list the archive \"" + archivePath + "\"";
    return false;
  }
  char name[kNameBufferSize];
  bool ok = true;
  for (;;) {
    // Results other than the ones named below are passed over and the loop reads on.
    const u32 result = VFileReadArchiveEnumerator(enumerator, name, sizeof name);
    if (result == VFILE_ENTRY_FILE) {
      names->push_back(name);
    } else if (result == VFILE_ENTRY_NAME_TOO_LONG) {
      *error = "a name in \"" + archivePath + "\" is too long to list";
      ok = false;
      break;
    } else if (result == VFILE_ENTRY_END || result == VFILE_ENTRY_END_INCOMPLETE) {
      break;
    }
  }
  // Every way out of the loop comes through here, and the enumerator is closed before the archive,
  // whose destructor runs on return.
  VFileCloseArchiveEnumerator(enumerator);
  return ok;
}

// Collects all the names before printing, so a listing that fails prints none of them.
int List(const Arguments& arguments) {
  if (arguments.size() != 1) return Fail("usage: vrktool list ARCHIVE");
  std::vector<std::string> names;
  std::string error;
  if (!ListNames(arguments[0], &names, &error)) return Fail(error);
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  return std::fflush(stdout) == 0 ? kSuccess : Fail("cannot write the listing");
}

int Cat(const Arguments& arguments) {
  if (arguments.size() != 2) return Fail("usage: vrktool cat ARCHIVE NAME");
  OpenArchive archive(arguments[0]);
  if (archive.Get() == nullptr) return Fail("cannot open the archive \"" + arguments[0] + "\"");
  std::string error;
  // The lambda reports a short fwrite as false, which makes ReadWhole stop and set the error.
  const bool copied = ReadWhole(
      archive.Get(), ArchiveName(arguments[1]),
      [](const u8* data, u32 size) { return std::fwrite(data, 1, size, stdout) == size; }, &error);
  if (!copied) return Fail(error);
  return std::fflush(stdout) == 0 ? kSuccess : Fail("cannot write the content");
}

// Works in passes: list the names, check them all, then write file by file. The first failure
// while writing ends the command, and files already written stay.
int Extract(const Arguments& arguments) {
  if (arguments.size() != 2) return Fail("usage: vrktool extract ARCHIVE DIR");
  std::vector<std::string> names;
  std::string error;
  if (!ListNames(arguments[0], &names, &error)) return Fail(error);
  // Refused before anything is written, so that a hostile archive leaves no partial tree.
  for (const std::string& name : names) {
    if (LeavesFolder(name)) return Fail("refusing to extract \"" + name + "\": it leads out of the folder");
  }

  // A second open is needed because ListNames has closed the archive it used.
  OpenArchive archive(arguments[0]);
  if (archive.Get() == nullptr) return Fail("cannot open the archive \"" + arguments[0] + "\"");
  for (const std::string& name : names) {
    std::string path = arguments[1] + "/" + name;
    // Stored names may use backslashes: with DIR "out", "data\maps\a.txt" becomes
    // "out/data/maps/a.txt", and its folder "out/data/maps".
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    // rfind cannot miss, since a '/' was put between DIR and the name.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!File::IsDirectory(folder.c_str()) && !File::CreateDirectory(folder.c_str(), true)) {
      return Fail("cannot create the folder \"" + folder + "\"");
    }
    // An existing file of that name is emptied and overwritten.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return Fail("cannot create \"" + path + "\"");
    const bool copied = ReadWhole(
        archive.Get(), name, [out](const u8* data, u32 size) { return std::fwrite(data, 1, size, out) == size; },
        &error);
    // Closed before either result is looked at, so no path leaks the file. fclose writes out what
    // is still buffered and may be the first to fail, so its result counts too.
    const bool closed = std::fclose(out) == 0;
    if (!copied) return Fail(error);
    if (!closed) return Fail("cannot write \"" + path + "\"");
  }
  return kSuccess;
}

}  // namespace VrkTool
