// "Patching to files in archives": the backup archives rebuilt with the patched loose
// files, then one patch archive per position with its delete markers, the files carried
// over from the archives it replaces, and the patched files, grouped by the archive that
// holds their old version.
#include <unordered_map>
#include <vector>

#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/BackupCatalogue.h"
#include "patch/GameArchives.h"
#include "patch/PatchScriptSections.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// Start value for previousExtension. An empty string would equal the extension of a file that has
// none, and that file's run would get no progress line.
constexpr const char* kNoExtensionYet = "<none>";
// Symbol used when the localized strings have no entry for an extension.
constexpr const char* kUnknownExtensionSymbol = "UnknownExtension";

// The entries of a group share the archive of their old version (none for a file read
// from the patch data alone).
struct SourceGroup {
  // Compared and hashed as a pointer, never as text, so two copies of the same name would form two
  // groups.
  const char* source;
  std::vector<PatchFileMap::iterator> entries;
};

// Entries grouped by source archive: the groups in the order of their first entries,
// each in map order. The names are interned, so one source has one pointer.
class SourceGroups {
 public:
  // The slot is the index that a new group would get, and emplace ignores it when the source is
  // already known. Entries with the sources A, B, A give the group A with the first and third
  // entry, then B with the second.
  void Add(PatchFileMap::iterator entry) {
    const auto [slot, added] = slots_.emplace(entry->second.sourceArchive, groups_.size());
    if (added) groups_.push_back(SourceGroup{entry->second.sourceArchive, {}});
    groups_[slot->second].entries.push_back(entry);
  }
  const std::vector<SourceGroup>& Groups() const { return groups_; }

 private:
  // Holds the groups in writing order; slots_ only finds an index in it, because an unordered map
  // has no usable order of its own.
  std::vector<SourceGroup> groups_;
  std::unordered_map<const char*, size_t> slots_;
};

// What a position's patch archive receives, gathered in one walk of the map: its
// deletions, the files carried over from the archives it replaces, and the patched files.
struct PatchArchiveEntries {
  // Iterators into the file map. Erasing from a multimap invalidates only the erased element's
  // iterators, so the other lists stay usable while one is being written and erased.
  std::vector<PatchFileMap::iterator> deletions;
  SourceGroups carried;
  SourceGroups patched;
};

// The group's iterators dangle afterwards, so it must be called after the last line that reads the
// entries.
void EraseGroup(PatchFileMap& files, const SourceGroup& group) {
  for (const PatchFileMap::iterator& entry : group.entries) files.erase(entry);
}

// A line tagged with the base locale goes into the archive of every position that is written, any
// other only into that of its own code.
bool IsTagged(const TaggedLine& line, const char* code) { return line.code == kBaseLocale || line.code == code; }

bool AnyTagged(const std::vector<TaggedLine>& lines, const char* code) {
  for (const TaggedLine& line : lines) {
    if (IsTagged(line, code)) return true;
  }
  return false;
}

void WriteTagged(PatchScriptWriter& writer, const std::vector<TaggedLine>& lines, const char* code) {
  for (const TaggedLine& line : lines) {
    if (IsTagged(line, code)) writer.Line(line.line);
  }
}

// Leaves the repack_into element open: the caller writes the content and then the closing tag.
void OpenArchiveTarget(PatchScriptWriter& writer, const PatchGeneration& generation, const std::string& container) {
  writer.Line(
      FormatFull("    <repack_into type=\"vrk\" options=\"type_and_creator/D!vkDkH!\" conflict=\"replace\" "
                 "container=\"%s\">",
                 XMLEscape(generation.settings.testRealmFolder + container).c_str()));
}

void WriteBackupRebuild(PatchScriptWriter& writer, const PatchGeneration& generation, const BackupRebuild& rebuild) {
  writer.EmptyLine();
  writer.Heading(4, "Update (rebuild) backup.VRK archives");
  // Checked after the heading, so the script shows the section even when it stays empty.
  if (gIgnoreBackupVrk) return;
  if (rebuild.fromBackup.empty() && rebuild.fromDisk.empty() && rebuild.fromBase.empty()) return;
  for (unsigned position = 0; position < generation.positions; ++position) {
    if (generation.IsBase(position)) continue;
    const char* code = generation.Code(position);
    const std::string backup = BackupArchiveName(code, generation.commonLayout);
    const auto& copies = rebuild.copyGroups[position];
    writer.Line("    <!-- updating backup.VRK -->");
    OpenArchiveTarget(writer, generation, backup);
    // The old backup is opened as a source only when it was found on disk and at least one line
    // for this position reads from it.
    if ((!copies.empty() || AnyTagged(rebuild.fromBackup, code)) && generation.backupFound[position]) {
      writer.Line(FormatFull("     <archive origin=\"root\" channel=\"0\" path=\"%s\">",
                             XMLEscape(generation.installPath + backup).c_str()));
      for (const auto& [name, line] : copies) writer.Line(line);
      WriteTagged(writer, rebuild.fromBackup, code);
      writer.Line("     </archive>");
    }
    if (!rebuild.fromBase.empty()) {
      writer.Line(
          FormatFull("     <archive origin=\"root\" channel=\"0\" path=\"%s\">",
                     XMLEscape(generation.installPath + BaseArchiveName(code, generation.commonLayout)).c_str()));
      WriteTagged(writer, rebuild.fromBase, code);
      writer.Line("     </archive>");
    }
    // These lines stand directly in the target element, outside any archive element, because their
    // sources are loose files.
    WriteTagged(writer, rebuild.fromDisk, code);
    writer.Line("    </repack_into>");
  }
}

// Files of one kind come in runs (the map orders them by extension): one progress line
// per run.
void WriteProgress(PatchScriptWriter& writer, const char* indentation, const std::string& name,
                   std::string& previousExtension, const char* archiveName) {
  std::string message;
  // The message comes back already escaped, so it is not escaped again. The call also updates
  // previousExtension, which is how the next file of the same run stays silent.
  if (MakeInstallingIntoMessage(Path::GetExtension(name.c_str()), previousExtension, archiveName, message))
    writer.Line(FormatFull("%s<progress message=\"%s\" />", indentation, message.c_str()));
}

void WritePatchGroup(PatchScriptWriter& writer, const PatchGeneration& generation, const SourceGroup& group,
                     const char* archiveName) {
  // Starts afresh for each group, so the first file of a group gets a progress line even when the
  // group before ended with the same extension.
  std::string previousExtension = kNoExtensionYet;
  // Without a source archive there is no old version to patch: the patch data alone makes the
  // file, and no archive element is opened.
  if (group.source == nullptr) {
    for (const PatchFileMap::iterator& entry : group.entries) {
      WriteProgress(writer, "     ", entry->first, previousExtension, archiveName);
      writer.Line(FormatFull("     <repack type=\"copypatch\" input0_channel1=\"%s\" to=\"%s\" size=\"%u?\" />",
                             XMLEscape(entry->second.patchFile).c_str(), XMLEscape(entry->first).c_str(),
                             entry->second.size));
    }
    return;
  }
  writer.Line(FormatFull("     <!-- apply patches to data from %s -->", XMLEscape(group.source).c_str()));
  writer.Line("     <archive " + generation.SourceArchiveAttributes(group.source) + ">");
  for (const PatchFileMap::iterator& entry : group.entries) {
    WriteProgress(writer, "      ", entry->first, previousExtension, archiveName);
    // input0 is the old version inside the archive opened above, input1 the patch data; the
    // entry's path serves as the name in both archives.
    writer.Line(FormatFull("      <repack type=\"patch\" input0=\"%s\" input1=\"%s\" size=\"%u?\" />",
                           XMLEscape(entry->first).c_str(), XMLEscape(entry->second.patchFile).c_str(),
                           entry->second.size));
  }
  writer.Line("     </archive>");
}

// Writes one position's archive and erases what it wrote from the map. An entry that matches
// several positions therefore goes only into the first of them.
void WritePatchArchive(PatchScriptWriter& writer, PatchGeneration& generation, unsigned position) {
  PatchFileMap& files = generation.maps.files;
  const char* name = InternString(
      GetPatchArchiveName(position == 0, generation.settings.patchIndex, generation.Code(position)).c_str());
  PatchArchiveEntries entries;
  // The walk only collects. Erasing waits until the lines are written, so the loop never advances
  // an iterator that has been erased.
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (!generation.Matches(it->second.locale, position)) continue;
    // Deletion is tested first, then in-archive; whatever is neither counts as a file to patch.
    if (it->second.deleted) {
      entries.deletions.push_back(it);
    } else if (it->second.inArchive) {
      entries.carried.Add(it);
    } else {
      entries.patched.Add(it);
    }
  }

  writer.EmptyLine();
  writer.ShortHeading(FormatFull("Write patches to %s", name));
  OpenArchiveTarget(writer, generation, name);
  writer.Line("     <!-- write delete markers -->");
  for (const PatchFileMap::iterator& entry : entries.deletions) {
    writer.Line(
        FormatFull("     <repack type=\"deletemarker\" to=\"%s\" size=\"0\" />", XMLEscape(entry->first).c_str()));
    // Comes after the line that uses the entry's path, since erasing destroys the key.
    files.erase(entry);
  }
  writer.Line("     <!-- migrate previous files -->");
  for (const SourceGroup& group : entries.carried.Groups()) {
    writer.Line("     <archive " + generation.SourceArchiveAttributes(group.source) + ">");
    for (const PatchFileMap::iterator& entry : group.entries) {
      // A plain copy with no patch data: the file moves over unchanged from the archive that held
      // it.
      writer.Line(FormatFull("      <repack type=\"vrkcopy\" input0=\"%s\" size=\"%u?\" />",
                             XMLEscape(entry->first).c_str(), entry->second.size));
    }
    writer.Line("     </archive>");
    EraseGroup(files, group);
  }
  writer.Line("     <!-- ========== apply patches ========== -->");
  for (const SourceGroup& group : entries.patched.Groups()) {
    // Entries without a source archive form a group of their own here, written at the place of the
    // first such entry.
    WritePatchGroup(writer, generation, group, name);
    EraseGroup(files, group);
  }
  writer.Line("    </repack_into>");
}

}  // namespace

// The index counts from 0 but the name from 1, and the first archive carries no number: index 0
// gives "Data\patch.VRK", index 1 "Data\patch-2.VRK". For a later position with code "enUS" and
// index 1 it is "Data\enUS\patch-enUS-2.VRK". The first position ignores the code.
std::string GetPatchArchiveName(bool isFirstPosition, u32 patchIndex, const char* code) {
  if (isFirstPosition) return patchIndex == 0 ? "Data\\patch.VRK" : FormatFull("Data\\patch-%u.VRK", patchIndex + 1);
  if (patchIndex == 0) return FormatFull("Data\\%s\\patch-%s.VRK", code, code);
  return FormatFull("Data\\%s\\patch-%s-%u.VRK", code, code, patchIndex + 1);
}

bool MakeInstallingIntoMessage(const char* extension, std::string& previousExtension, const char* archiveName,
                               std::string& message) {
  // Still the same run of files: message and previousExtension stay untouched, and the caller
  // writes nothing.
  if (String::EqualI(extension, previousExtension.c_str())) return false;
  previousExtension = extension;
  // The extension is upper-cased to form the symbol, so "ktf" and "KTF" both look up
  // "MeaningOfExtensionKTF".
  std::string symbol = "MeaningOfExtension" + ToUpper(extension);
  if (!gLocalizedStrings.HasSymbol(symbol.c_str())) symbol = kUnknownExtensionSymbol;
  // The symbol's own text: put through "{%s}" as a format, the placeholder would be
  // looked up before the name is in it.
  const std::string kind = gLocalizedStrings.Substitute(("{" + symbol + "}").c_str());
  // Only the archive's file name is shown, "patch-2.VRK" for "Data\patch-2.VRK". The finished text
  // is escaped as a whole because it goes into an attribute.
  message = XMLEscape(FormatLocalized("{Installing%sInto%s}", kind.c_str(), Path::GetFileName(archiveName)));
  return true;
}

void WriteArchiveSection(PatchScriptWriter& writer, PatchGeneration& generation, const BackupRebuild& rebuild) {
  writer.EmptyLine();
  writer.Heading(3, "Patching to files in archives");
  // This element is still open when the function returns; WriteScriptClosing runs next.
  writer.Line("   <target location=\"user\">");
  WriteBackupRebuild(writer, generation, rebuild);
  writer.EmptyLine();
  writer.Heading(4, "Update patch.VRK archives");
  // Each pass erases the entries it wrote, so an empty map means that nothing is left to write,
  // and the remaining positions get no patch archive.
  for (unsigned position = 0; position < generation.positions && !generation.maps.files.empty(); ++position)
    WritePatchArchive(writer, generation, position);
}
