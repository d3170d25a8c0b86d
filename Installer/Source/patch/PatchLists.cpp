/*
 * Loads the patch's lists from the open archives and hands each text to its Take function, which
 * fills or marks the shared maps. ReadPatchLists runs the readers in a fixed order, because later
 * lists change entries that "patch.lst" created; ReadDeleteList is not part of that chain. The
 * comparators decide which paths count as one key and in what order the maps are walked.
 */
#include "patch/PatchLists.h"

#include <utility>

#include "base/VRKFile.h"
#include "patch/PatchListsText.h"
#include "System/Memory/Buffers.h"
#include "System/String/String.h"

namespace {

// The lists that the install lacks an expansion for, in the order of the expansions: with
// none installed both are read, with the first only the second.
constexpr const char* kExpansionLists[] = {kExpansionOnlyListFile, kZarthaneOnlyListFile};
// Bounds the loop over kExpansionLists, so it has to equal the number of names there.
constexpr int kExpansionListCount = 2;

enum class Need { kRequired, kOptional };

// The list's text from the open archives: false, with a required list's failure kept,
// when it cannot be read.
bool LoadList(Result& result, const char* name, Need need, ByteBuffer& text) {
  const Result read = VRKFile::ReadFile(name, text);
  // An optional list's failure is dropped here and never reaches result; a read that ends below an
  // error is kept for both kinds.
  if (read.IsError() && need == Need::kOptional) return false;
  result.Keep(read);
  return !read.IsError();
}

const char* TextOf(const ByteBuffer& text) { return reinterpret_cast<const char*>(text.Data()); }

// The extension of a path's last component, found from the end: the map compares keys
// many times each, so the scan must not walk the whole path.
const char* ExtensionOf(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return path.c_str() + i;
    // A separator met before any dot means no extension: "a.b\readme" gives the empty string, not
    // "b\readme".
    if (c == '\\' || c == '/') break;
  }
  return path.c_str() + path.size();
}

}  // namespace

bool PathLessI::operator()(const std::string& a, const std::string& b) const {
  return String::CompareI(a.c_str(), b.c_str()) < 0;
}

bool PatchPathLess::operator()(const std::string& a, const std::string& b) const {
  const i32 byExtension = String::CompareI(ExtensionOf(a), ExtensionOf(b));
  // Only a tie goes on to the whole path: "Z\a.ktf" sorts before "A\b.xml", yet two keys are equal
  // only when their full paths match.
  if (byExtension != 0) return byExtension < 0;
  return String::CompareI(a.c_str(), b.c_str()) < 0;
}

PatchFileInfo::PatchFileInfo(std::string patchFileName, u32 newSize, bool isRunOnce, const char* localeCode)
    : patchFile(std::move(patchFileName)), runOnce(isRunOnce), size(newSize) {
  String::Copy(locale, localeCode, kLocaleCodeSize);
}

PatchFileInfo PatchFileInfo::MakeDeleted(const char* localeCode) {
  PatchFileInfo info;
  String::Copy(info.locale, localeCode, kLocaleCodeSize);
  info.deleted = true;
  // A deletion has no old version to look for, so it counts as located while sourceArchive stays
  // null.
  info.located = true;
  return info;
}

PatchFileInfo PatchFileInfo::MakeInArchive(const char* archive, u32 newSize, const char* localeCode) {
  PatchFileInfo info;
  String::Copy(info.locale, localeCode, kLocaleCodeSize);
  // Keeps the pointer, not the text: the script later groups entries by this pointer, so it must
  // be the interned one.
  info.sourceArchive = archive;
  info.size = newSize;
  info.inArchive = true;
  info.located = true;
  return info;
}

ListedFile::ListedFile(const char* localeCode) { String::Copy(locale, localeCode, kLocaleCodeSize); }

void ReadPatchList(Result& result, bool withLocale, PatchFileMap& files) {
  ByteBuffer text;
  if (LoadList(result, kPatchListFile, Need::kRequired, text))
    TakePatchList(result, TextOf(text), text.Size(), withLocale, files);
}

void ReadExpansionLists(Result& result, int installedExpansions, PatchFileMap& files) {
  // The count doubles as the index of the first list to read: 0 reads both, 1 only the second, 2
  // or more none; a negative count is taken as 0.
  for (int i = installedExpansions < 0 ? 0 : installedExpansions; i < kExpansionListCount; ++i) {
    ByteBuffer text;
    if (!LoadList(result, kExpansionLists[i], Need::kOptional, text)) continue;
    // A result of its own, so that an error which result already held does not end the loop after
    // the first list.
    Result taken;
    TakeExpansionList(taken, TextOf(text), text.Size(), kExpansionLists[i], files);
    result.Keep(taken);
    if (taken.IsError()) return;
  }
}

void ReadRevertList(Result& result, bool withLocale, PatchFileMap& files) {
  ByteBuffer text;
  if (LoadList(result, kRevertListFile, Need::kRequired, text))
    TakeRevertList(result, TextOf(text), text.Size(), withLocale, files);
}

void ReadHardDiskFilesList(Result& result, bool withLocale, PatchFileMap& files, ListedFileMap& hardDiskFiles,
                           NameSet& uninstallNames) {
  ByteBuffer text;
  if (LoadList(result, kHardDiskFilesListFile, Need::kRequired, text))
    TakeHardDiskFilesList(result, TextOf(text), text.Size(), withLocale, files, hardDiskFiles, uninstallNames);
}

void ReadTestRealmList(Result& result, bool withLocale, ListedFileMap& testRealmFiles) {
  ByteBuffer text;
  if (LoadList(result, kTestRealmListFile, Need::kOptional, text))
    TakeTestRealmList(result, TextOf(text), text.Size(), withLocale, testRealmFiles);
}

void ReadOptionalList(Result& result, PatchFileMap& files) {
  ByteBuffer text;
  if (LoadList(result, kOptionalListFile, Need::kOptional, text))
    TakeOptionalList(result, TextOf(text), text.Size(), files);
}

void ReadDeleteList(Result& result, NameSet& names) {
  ByteBuffer text;
  if (LoadList(result, kDeleteListFile, Need::kRequired, text)) TakeDeleteList(result, TextOf(text), text.Size(), names);
}

void ReadPatchLists(Result& result, bool withLocale, int installedExpansions, PatchListMaps& maps) {
  Result read;
  ReadPatchList(read, withLocale, maps.files);
  // The order matters: expansion paths are erased before the later lists mark entries, and the
  // optional list marks only entries that the hard-disk list has already flagged.
  if (!read.IsError()) ReadExpansionLists(read, installedExpansions, maps.files);
  if (!read.IsError()) ReadRevertList(read, withLocale, maps.files);
  if (!read.IsError())
    ReadHardDiskFilesList(read, withLocale, maps.files, maps.hardDiskFiles, maps.uninstallNames);
  if (!read.IsError()) ReadTestRealmList(read, withLocale, maps.testRealmFiles);
  if (!read.IsError()) ReadOptionalList(read, maps.files);
  result.Keep(read);
}

bool LocaleMatchesPosition(const char* entryLocale, const char* positionCode, bool commonLayout) {
  // With common layout an entry without locale matches no position at all.
  if (entryLocale == nullptr || entryLocale[0] == '\0') return !commonLayout;
  // Case counts here: an entry "enus" does not match the position "enUS".
  return String::Equal(entryLocale, kBaseLocale) || String::Equal(entryLocale, positionCode);
}
