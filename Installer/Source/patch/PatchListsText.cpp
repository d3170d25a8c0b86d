#include "patch/PatchListsText.h"

#include <string>

#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/TextReader.h"
#include "base/VRKFile.h"
#include "patch/PatchCommandsPaths.h"
#include "System/String/String.h"

namespace {

constexpr char kFieldSeparator = ';';
// Shorter lines hold nothing: a stray character, a line end split in two.
constexpr size_t kShortestLine = 2;
// "D:path" deletes; a first field with any other letter before the ':' is ignored.
constexpr char kCommandMarker = ':';
constexpr char kDeleteCommand = 'D';
constexpr size_t kCommandLength = 2;
constexpr const char* kRunOnceFile = "KTF\\RunOnce.ktf";
// The uninstall program's own files, which go to the uninstall folder when patched.
constexpr const char* kUninstallFiles[] = {"Uninstall.exe", "UninstallLocalization.xml"};

std::string Field(const std::string& line, unsigned number) {
  return GetField(line.c_str(), kFieldSeparator, number);
}

// Field number of the line as a locale, or none when the list has no locale fields.
struct Locale {
  Locale(const std::string& line, unsigned number, bool present) {
    if (present) String::Copy(code, Field(line, number).c_str(), kLocaleCodeSize);
  }
  char code[kLocaleCodeSize] = {};
};

// Calls take for every line of kShortestLine characters or more, until take answers false.
template <typename Take>
void ForEachLine(const char* text, u32 size, Take take) {
  TextReader reader;
  reader.Open(text, size);
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    if (line.size() >= kShortestLine && !take(line)) return;
  }
}

// False, with the refusal kept, for a path that must not be used.
bool Accept(Result& result, const std::string& path, const char* listName) {
  const Result checked = CheckPatchPath(path, listName);
  result.Keep(checked);
  return !checked.IsError();
}

// The size of the patch data in the open archives, 0 when it is not found: it only makes
// the size estimate smaller.
u32 PatchDataSize(const std::string& name) {
  if (name.empty()) return 0;
  VRKFile file;
  u32 size = 0;
  if (file.Open(name.c_str()).IsError() || file.GetFileSize(&size).IsError()) return 0;
  return size;
}

// The first entry of the path that the predicate accepts, or the map's end.
template <typename Accepts>
PatchFileMap::iterator FindEntry(PatchFileMap& files, const std::string& path, Accepts accepts) {
  const auto range = files.equal_range(path);
  for (auto entry = range.first; entry != range.second; ++entry) {
    if (accepts(entry->second)) return entry;
  }
  return files.end();
}

}  // namespace

void TakePatchList(Result& result, const char* text, u32 size, bool withLocale, PatchFileMap& files) {
  const bool patchLocales = withLocale || HasMfilFile();
  ForEachLine(text, size, [&](const std::string& line) {
    const std::string first = Field(line, 0);
    if (first.size() >= kCommandLength && first[1] == kCommandMarker) {
      if (first[0] != kDeleteCommand) return true;
      const std::string path = first.substr(kCommandLength);
      if (!Accept(result, path, kPatchListFile)) return false;
      files.emplace(path, PatchFileInfo::MakeDeleted(Locale(line, 1, withLocale).code));
      return true;
    }
    const std::string patchFile = Field(line, 1);
    if (!Accept(result, first, kPatchListFile)) return false;
    if (!patchFile.empty() && !Accept(result, patchFile, kPatchListFile)) return false;
    const bool runOnce = String::EqualI(first.c_str(), kRunOnceFile);
    files.emplace(first, PatchFileInfo(patchFile, PatchDataSize(patchFile), runOnce, Locale(line, 2, patchLocales).code));
    return true;
  });
}

void TakeExpansionList(Result& result, const char* text, u32 size, const char* listName, PatchFileMap& files) {
  ForEachLine(text, size, [&](const std::string& path) {
    if (!Accept(result, path, listName)) return false;
    files.erase(path);
    return true;
  });
}

void TakeRevertList(Result& result, const char* text, u32 size, bool withLocale, PatchFileMap& files) {
  ForEachLine(text, size, [&](const std::string& line) {
    const std::string path = Field(line, 0);
    if (!Accept(result, path, kRevertListFile)) return false;
    const Locale locale(line, 1, withLocale);
    const auto entry = FindEntry(files, path, [&](const PatchFileInfo& info) {
      return !withLocale || String::EqualI(info.locale, locale.code);
    });
    if (entry != files.end()) entry->second.revert = true;
    return true;
  });
}

void TakeHardDiskFilesList(Result& result, const char* text, u32 size, bool withLocale, PatchFileMap& files,
                           ListedFileMap& hardDiskFiles, NameSet& uninstallNames) {
  bool refused = false;
  ForEachLine(text, size, [&](const std::string& line) {
    const std::string path = Field(line, 0);
    if (!Accept(result, path, kHardDiskFilesListFile)) {
      refused = true;
      return false;
    }
    const Locale locale(line, 1, withLocale);
    hardDiskFiles.emplace(path, ListedFile(locale.code));
    // Unlike the revert list, the locale must match in case too.
    const auto entry = FindEntry(files, path, [&](const PatchFileInfo& info) {
      return !withLocale || String::Equal(info.locale, locale.code);
    });
    if (entry != files.end()) entry->second.hardDisk = true;
    return true;
  });
  if (refused) return;
  for (const char* name : kUninstallFiles) uninstallNames.insert(name);
  for (const std::string& name : uninstallNames) {
    const auto range = files.equal_range(name);
    for (auto entry = range.first; entry != range.second; ++entry) {
      if (entry->second.hardDisk) entry->second.toUninstallFolder = true;
    }
  }
}

void TakeTestRealmList(Result& result, const char* text, u32 size, bool withLocale, ListedFileMap& testRealmFiles) {
  ForEachLine(text, size, [&](const std::string& line) {
    const std::string path = Field(line, 0);
    if (!Accept(result, path, kTestRealmListFile)) return false;
    testRealmFiles.emplace(path, ListedFile(Locale(line, 1, withLocale).code));
    return true;
  });
}

void TakeOptionalList(Result& result, const char* text, u32 size, PatchFileMap& files) {
  ForEachLine(text, size, [&](const std::string& path) {
    if (!Accept(result, path, kOptionalListFile)) return false;
    const auto range = files.equal_range(path);
    for (auto entry = range.first; entry != range.second; ++entry) {
      if (entry->second.hardDisk) entry->second.optional = true;
    }
    return true;
  });
}

void TakeDeleteList(Result& result, const char* text, u32 size, NameSet& names) {
  ForEachLine(text, size, [&](const std::string& path) {
    if (!Accept(result, path, kDeleteListFile)) return false;
    names.insert(path);
    return true;
  });
}
