// libFuzzer target: any bytes as a patch's command file and list files, read in the order
// the script generation reads them, into one set of maps.
//
// Input: one byte of options (bit 0 locale fields, bit 1 "DkH.mfil" beside the installer,
// bits 2-3 the installed expansions), then the files' texts separated by 0x1E, in the
// order of kFiles; missing texts are empty.
// Seeds: corpus/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/StartupState.h"
#include "patch/InstalledGame.h"
#include "patch/PatchCommands.h"
#include "patch/PatchCommandsPaths.h"
#include "patch/PatchCommandsTesting.h"
#include "patch/PatchLists.h"
#include "patch/PatchListsText.h"

namespace {

constexpr char kSeparator = '\x1e';
enum File { kCommands, kPatch, kExpansion, kRevert, kHardDisk, kTestRealm, kOptional, kDelete, kFileCount };
// Nothing lies here: version tests and the locale check find no installed game.
constexpr const char* kInstallPath = "/nonexistent/quorvane-fuzz\\";

void Check(bool condition) {
  if (!condition) std::abort();
}

// Only what the readers may answer: success, or an error that says what failed.
void CheckResult(const Result& result) {
  Check(result.severity == Result::SUCCESS || result.severity == Result::ERROR);
  Check(result.severity == Result::SUCCESS || !result.message.empty());
}

void CheckPath(const std::string& path) { Check(!CheckPatchPath(path, "fuzz").IsError()); }

void CheckLocale(const char* locale) { Check(strnlen(locale, kLocaleCodeSize) < kLocaleCodeSize); }

void CheckMaps(const PatchListMaps& maps, const NameSet& deleted) {
  for (const auto& [path, info] : maps.files) {
    CheckPath(path);
    if (!info.patchFile.empty()) CheckPath(info.patchFile);
    CheckLocale(info.locale);
    Check(info.located == info.deleted && !info.inArchive && info.sourceArchive == nullptr);
    Check(!info.toUninstallFolder || info.hardDisk);
    Check(!info.optional || info.hardDisk);
  }
  for (const ListedFileMap* listed : {&maps.hardDiskFiles, &maps.testRealmFiles}) {
    for (const auto& [path, file] : *listed) {
      CheckPath(path);
      CheckLocale(file.locale);
      Check(!file.inBackup && file.size == 0);
    }
  }
  for (const std::string& name : deleted) CheckPath(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const u8 options = data[0];
  const bool withLocale = (options & 1) != 0;
  gMfilFilePresent = (options & 2) != 0;
  const int expansions = (options >> 2) & 3;

  std::vector<std::string> texts(kFileCount);
  unsigned file = 0;
  for (size_t i = 1; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == kSeparator && file + 1 < kFileCount) {
      ++file;
    } else {
      texts[file] += c;
    }
  }
  const auto text = [&](File which) { return texts[which].data(); };
  const auto length = [&](File which) { return static_cast<u32>(texts[which].size()); };

  ResetPatchCommandFlagsForTesting();
  gPatchFromVersion.clear();
  gPatchTargetVersion.clear();
  Result commands;
  PatchSettings settings;
  ApplyPatchCommands(commands, text(kCommands), length(kCommands), kInstallPath, settings);
  CheckResult(commands);
  if (!commands.IsError()) {
    Check(settings.patchIndex <= 8);
    Check(settings.testRealmFolder.empty() || settings.testRealmFolder == kPatchTestRealmFolder);
    if (!settings.launcher.empty()) CheckPath(settings.launcher);
  }

  PatchListMaps maps;
  NameSet deleted;
  Result lists;
  TakePatchList(lists, text(kPatch), length(kPatch), withLocale, maps.files);
  if (!lists.IsError() && expansions < 2)
    TakeExpansionList(lists, text(kExpansion), length(kExpansion), kExpansionOnlyListFile, maps.files);
  if (!lists.IsError()) TakeRevertList(lists, text(kRevert), length(kRevert), withLocale, maps.files);
  if (!lists.IsError())
    TakeHardDiskFilesList(lists, text(kHardDisk), length(kHardDisk), withLocale, maps.files,
                          maps.hardDiskFiles, maps.uninstallNames);
  if (!lists.IsError())
    TakeTestRealmList(lists, text(kTestRealm), length(kTestRealm), withLocale, maps.testRealmFiles);
  if (!lists.IsError()) TakeOptionalList(lists, text(kOptional), length(kOptional), maps.files);
  if (!lists.IsError()) TakeDeleteList(lists, text(kDelete), length(kDelete), deleted);
  CheckResult(lists);
  CheckMaps(maps, deleted);

  return 0;
}
