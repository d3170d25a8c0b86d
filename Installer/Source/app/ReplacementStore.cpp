#include "app/ReplacementStore.h"

#include "base/TextTemplates.h"
#include "System/File/File.h"
#include "System/Path/Path.h"

namespace {

constexpr char kStoreFormat[] = "%s/Quorvane/InstallerReplacements/%s";

bool IsOneFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (Path::IsSeparator(c)) return false;
  return true;
}

// The walk over the store: the greatest version among its folders.
struct NewestVersion {
  Version version;
  std::string name;
};

bool KeepGreatest(const File::ListEntry* entry) {
  if (entry->isDirectory == 0) return true;
  NewestVersion* newest = static_cast<NewestVersion*>(entry->context);
  const Version version(entry->name);
  if (version.IsValid() && version > newest->version) {
    newest->version = version;
    newest->name = entry->name;
  }
  return true;
}

}  // namespace

std::string GetReplacementsFolder(const std::string& productType) {
  if (!IsOneFolderName(productType)) return "";
  char shared[Path::kMaxPath];
  if (!Path::GetSharedUserDataFolder(shared, sizeof shared)) return "";
  std::string folder = FormatFull(kStoreFormat, shared, productType.c_str());
  if (folder.size() >= Path::kMaxPath) return "";
  for (char& c : folder)
    if (c == '\\') c = '/';
  return folder;
}

std::string FindNewestReplacementInstaller(const std::string& productType) {
  const std::string folder = GetReplacementsFolder(productType);
  // Nothing stored yet is the usual case, not a failure to report.
  if (folder.empty() || !File::IsDirectory(folder.c_str())) return "";
  NewestVersion newest;
  // Links are listed as files: only folders that the store itself put there count.
  if (!File::ForEachFile(folder.c_str(), &newest, KeepGreatest, true) || !newest.version.IsValid()) return "";
  const std::string bundle = folder + "/" + newest.name + "/" + kReplacementBundleName;
  return File::GetFileType(bundle.c_str()) != File::kTypeMissing ? bundle : "";
}

ReplacementStaging::~ReplacementStaging() {
  if (!folder_.empty() && !committed_) File::RemoveDirectoryTree(folder_.c_str(), 0);
}

bool ReplacementStaging::Commit(const Version& version) {
  if (folder_.empty() || committed_ || !version.IsValid()) return false;
  const std::string target = store_ + "/" + version.ToString();
  // Both lie in the store, so this is one rename, and it never replaces.
  committed_ = File::Move(folder_.c_str(), target.c_str());
  return committed_;
}
