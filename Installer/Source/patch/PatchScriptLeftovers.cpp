#include "patch/PatchScriptLeftovers.h"

#include <algorithm>
#include <vector>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/PatchScript.h"
#include "patch/PatchScriptWriter.h"
#include "System/File/File.h"
#include "System/Path/Path.h"

namespace {

constexpr const char* kLeftoverLine = "   <delete path=\"%s\" /><!-- %.0s %u -->";
constexpr i32 kLeftoverDepth = 15;
constexpr char kInternalSeparator = '\\';
// Links are reported as files, so the walk never enters one.
constexpr bool kLinksAsFiles = true;
// Only what is at the path itself: a link is refused, and so is anything that is not a
// plain file (a FIFO would make the open wait).
constexpr u32 kLeftoverOpenMode =
    File::kOpenRead | File::kOpenNoLock | File::kOpenExisting | File::kOpenNoFollow | File::kOpenPlainFileOnly;

struct FolderEntry {
  std::string name;
  bool isDirectory;

  bool operator<(const FolderEntry& other) const { return name < other.name; }
};

using FolderEntries = std::vector<FolderEntry>;

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return Path::IsSeparator(folder.back()) ? folder + name : folder + kInternalSeparator + name;
}

// The size of the regular file at path, not through a link.
bool RegularFileSize(const std::string& path, u64* size) {
  File::File* file = nullptr;
  if (!File::Open(path.c_str(), kLeftoverOpenMode, &file)) return false;
  *size = File::GetInfo(file)->size;
  File::Close(file);
  return true;
}

void ListFile(const PatchDirectoryContext& context, const std::string& full, const std::string& relative) {
  if (context.lineFormat == nullptr || context.writer == nullptr) return;
  if (context.predicate != nullptr && !context.predicate(full.c_str())) return;
  const std::string fullPath = ToInternalPath(full);
  const std::string relativePath = ToInternalPath(relative);
  if (!CanCarryInScript(fullPath)) return;
  u64 size = 0;
  if (!RegularFileSize(fullPath, &size)) return;
  context.writer->Line(FormatFull(context.lineFormat, XMLEscape(fullPath).c_str(), XMLEscape(relativePath).c_str(),
                                  static_cast<u32>(size)));
}

// Gathers the folder's entries; goes on always. A name holding a backslash is left out: joined
// to its folder in the script's form it would be read as several names, and could climb
// out of the game.
bool PatchDirectoryCallback(const File::ListEntry* entry) {
  if (!File::NameFitsPath(entry->name)) return true;
  auto* entries = static_cast<FolderEntries*>(entry->context);
  entries->push_back(FolderEntry{entry->name, entry->isDirectory != 0});
  return true;
}

}  // namespace

void WalkPatchDirectory(const PatchDirectoryContext& context) {
  FolderEntries entries;
  // A folder that cannot be listed has nothing to list; what was gathered still counts.
  File::ProcessDirFast(context.root.c_str(), &entries, PatchDirectoryCallback, kLinksAsFiles);
  std::sort(entries.begin(), entries.end());
  for (const FolderEntry& entry : entries) {
    const std::string full = Joined(context.root, entry.name);
    const std::string relative = Joined(context.prefix, entry.name);
    if (!entry.isDirectory) {
      ListFile(context, full, relative);
    } else if (context.depth > 0) {
      PatchDirectoryContext inner = context;
      inner.root = full;
      inner.prefix = relative;
      inner.depth = context.depth - 1;
      WalkPatchDirectory(inner);
    }
  }
}

void WriteLeftoverDeletions(PatchScriptWriter& writer, const std::string& targetRoot) {
  PatchDirectoryContext context;
  context.predicate = IsTemporaryOrTrashFile;
  context.writer = &writer;
  context.root = targetRoot;
  context.lineFormat = kLeftoverLine;
  context.depth = kLeftoverDepth;
  WalkPatchDirectory(context);
}
