#include "Shared/Frost/Frost.h"

#include <cstdlib>
#include <string_view>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileSignature.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/Process/Process.h"
#include "System/String/String.h"

namespace Frost {

namespace {

constexpr std::string_view kExtractPrefix = "extract ";
constexpr std::string_view kExecutePrefix = "execute ";
constexpr std::string_view kDeletePrefix = "delete ";
constexpr std::string_view kLineEnd = "\r\n";
// Lookups in the downloaded archive alone: no other open archive, no loose file on disk.
constexpr u32 kThisArchiveOnly = 0;
// VFileOpenFileEx's answer for a file stored in the archive.
constexpr u32 kOpenedStoredFile = 1;
// An extracted item must stay below this size.
constexpr u64 kMaxItemSize = u64{1} << 31;
constexpr u32 kCopyChunkSize = 64 * 1024;
constexpr u32 kExtractOpenMode = File::kOpenWrite | File::kOpenCreateTruncate;

// Whether a name from the list leads to a place below the base folder: not absolute and
// without a ".." component.
bool StaysBelowBase(std::string_view name) {
  if (!name.empty() && Path::IsSeparator(name.front())) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !Path::IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The base folder joined with the name, in slash form; "" when it would not fit a path.
std::string TargetPath(const std::string& base, std::string_view name) {
  std::string path = base;
  path.append(name);
  if (path.size() >= Path::kMaxPath) return "";
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The folder part of a path, its trailing separator kept.
std::string FolderOf(const char* path) {
  return std::string(path, static_cast<size_t>(Path::GetFileName(path) - path));
}

// Copies an opened archive file into a new file at target.
bool WriteOut(VFileFileHandle source, u64 size, const std::string& target) {
  const std::string folder = FolderOf(target.c_str());
  if (!folder.empty() && !File::CreateDirectory(folder.c_str(), true)) return false;
  File::File* out = nullptr;
  if (!File::Open(target.c_str(), kExtractOpenMode, &out)) return false;
  char* chunk = static_cast<char*>(std::malloc(kCopyChunkSize));
  bool ok = chunk != nullptr;
  for (u64 done = 0; ok && done < size;) {
    const u32 wanted = size - done < kCopyChunkSize ? static_cast<u32>(size - done) : kCopyChunkSize;
    u32 got = 0;
    ok = VFileReadFile(source, chunk, wanted, &got) && got == wanted;
    u32 written = got;
    ok = ok && File::Write(out, chunk, &written) && written == got;
    done += got;
  }
  std::free(chunk);
  return File::Close(out) && ok;
}

// One run of a command list over its archive, which stays open for the run.
class PrepatchRun {
 public:
  PrepatchRun(FrostResult* result, VFileArchiveHandle archive) : result_(result), archive_(archive) {}

  void RunList(std::string_view list) {
    size_t position = 0;
    while (result_->status == kRunning) {
      const size_t end = list.find(kLineEnd, position);
      if (end == std::string_view::npos) break;
      RunLine(list.substr(position, end - position));
      position = end + kLineEnd.size();
    }
    if (result_->status == kRunning) {
      result_->status = kDone;
      result_->detail.clear();
    }
  }

 private:
  void RunLine(std::string_view line) {
    if (line.starts_with(kExtractPrefix)) {
      if ((result_->flags & kSkipExtract) == 0) Extract(line.substr(kExtractPrefix.size()));
    } else if (line.starts_with(kExecutePrefix)) {
      if ((result_->flags & kSkipExecute) == 0) Execute(line.substr(kExecutePrefix.size()));
    } else if (line.starts_with(kDeletePrefix)) {
      if ((result_->flags & kSkipDelete) == 0) Delete(line.substr(kDeletePrefix.size()));
    }
  }

  void Fail(Status status, std::string detail) {
    result_->status = status;
    result_->detail = std::move(detail);
  }

  // The path a name leads to, or "" after failing with status.
  std::string Resolve(std::string_view name, Status status) {
    if (name.empty()) {
      Fail(status, "");
      return "";
    }
    const std::string path = StaysBelowBase(name) ? TargetPath(result_->baseFolder, name) : "";
    if (path.empty()) Fail(status, std::string(name));
    return path;
  }

  void Extract(std::string_view name) {
    const std::string target = Resolve(name, kNotExtracted);
    if (target.empty()) return;
    const std::string stored(name);
    VFileFileHandle source = nullptr;
    if (VFileOpenFileEx(archive_, stored.c_str(), kThisArchiveOnly, &source) != kOpenedStoredFile) {
      if (source != nullptr) IOUnit::Release(source);
      Fail(kNotExtracted, result_->archivePath);
      return;
    }
    u64 size = 0;
    const bool written = source->GetSize(&size) && size < kMaxItemSize && WriteOut(source, size, target);
    IOUnit::Release(source);
    if (!written) Fail(kNotExtracted, result_->archivePath);
  }

  void Execute(std::string_view name) {
    const std::string program = Resolve(name, kNotLaunched);
    if (program.empty()) return;
    // Only a program is started: never a document or folder handed to the desktop.
    if (!MakeProgramExecutable(program.c_str()) || !Process::Launch(program.c_str(), nullptr, nullptr))
      Fail(kNotLaunched, program);
  }

  void Delete(std::string_view name) {
    const std::string path = Resolve(name, kNotDeleted);
    if (path.empty()) return;
    if (File::GetFileType(path.c_str()) != File::kTypeMissing && !File::Delete(path.c_str())) Fail(kNotDeleted, path);
  }

  FrostResult* result_;
  VFileArchiveHandle archive_;
};

}  // namespace

void RunPrepatch(FrostResult* result, const char* archivePath, u32 flags) {
  const char* path = archivePath != nullptr ? archivePath : "";
  *result = FrostResult{kRunning, path, "", "", flags};

  VFileArchiveHandle archive = nullptr;
  if (path[0] == '\0' || !VFileOpenArchive(path, 0, 0, &archive) || archive == nullptr) {
    result->status = kArchiveNotOpened;
    result->detail = path;
    return;
  }
  // Only the strong signature counts: nothing of an archive without one is used.
  u32 authentication = VFILE_AUTH_UNCHECKED;
  if (!VFileAuthenticateArchive(archive, &authentication) || authentication != VFILE_AUTH_STRONG) {
    VFileCloseArchive(archive);
    result->status = kNotSigned;
    result->detail = path;
    return;
  }
  void* list = nullptr;
  u32 size = 0;
  // One byte more, so that the list always ends at a NUL.
  if (!VFileLoadFile(archive, kCommandListName, &list, &size, 1, kThisArchiveOnly)) {
    VFileCloseArchive(archive);
    result->status = kNoCommandList;
    result->detail = path;
    return;
  }
  result->baseFolder = FolderOf(path);
  const char* text = static_cast<const char*>(list);
  PrepatchRun(result, archive).RunList(std::string_view(text, String::Length(text)));
  std::free(list);
  VFileCloseArchive(archive);
}

}  // namespace Frost
