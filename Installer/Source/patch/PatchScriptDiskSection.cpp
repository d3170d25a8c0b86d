// "Patching to files on disk": the patch notes, then the loose files, each patched from
// the first place that holds its old version: a found backup archive, the file on disk,
// or (for revert entries) the base archive.
#include <algorithm>
#include <vector>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "base/VRKFile.h"
#include "patch/BackupCatalogue.h"
#include "patch/PatchFileMap.h"
#include "patch/PatchScriptSections.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace {

constexpr const char* kPatchNotes[] = {"Patch.html", "Patch.txt"};
// Without a common archive, a test-realm install may use its parent's base archive.
constexpr const char* kParentFolder = "..\\";

const char* NonfatalStart(bool nonfatal) { return nonfatal ? "<nonfatal>" : ""; }
const char* NonfatalEnd(bool nonfatal) { return nonfatal ? "</nonfatal>" : ""; }

PatchScriptEntry LooseEntry(const PatchFileInfo& info, const std::string& input0, const std::string& to, u32 size) {
  return PatchScriptEntry{input0, info.patchFile, to, size, info.optional, info.runOnce};
}

// A loose file patched into a file target of its own.
std::string OwnTargetLine(const char* indentation, const PatchScriptEntry& entry) {
  return FormatFull(
      "%s%s<repack_into type=\"file\" conflict=\"replace\"%s><repack type=\"patch\" input0=\"%s\" input1=\"%s\" "
      "to=\"%s\" size=\"%u?\" /></repack_into>%s",
      indentation, NonfatalStart(entry.nonfatal), entry.skipUninstall ? " uninstall=\"skip\"" : "",
      XMLEscape(entry.input0).c_str(), XMLEscape(entry.input1).c_str(), XMLEscape(entry.to).c_str(), entry.size,
      NonfatalEnd(entry.nonfatal));
}

// A loose file patched into a rebuilt backup archive.
std::string RebuildLine(const char* indentation, const PatchScriptEntry& entry) {
  return FormatFull("%s%s<repack type=\"patch\" input0=\"%s\" input1=\"%s\" to=\"%s\" size=\"%u?\" />%s", indentation,
                    NonfatalStart(entry.nonfatal), XMLEscape(entry.input0).c_str(), XMLEscape(entry.input1).c_str(),
                    XMLEscape(entry.to).c_str(), entry.size, NonfatalEnd(entry.nonfatal));
}

bool IsBaseEntry(const PatchFileInfo& info) { return String::Equal(info.locale, kBaseLocale); }

// The map's loose files, in map order, gathered in one walk: the steps look only at them,
// and the map is large. An entry that leaves the map leaves this list too.
class LooseFiles {
 public:
  explicit LooseFiles(PatchFileMap& files) : files_(files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (it->second.hardDisk) entries_.push_back(it);
    }
  }

  // Calls visit(entry) for each loose file still in the map; visit answers whether the
  // entry leaves the map.
  template <typename Visit>
  void ForEach(Visit visit) {
    for (PatchFileMap::iterator& entry : entries_) {
      if (entry == files_.end() || !visit(entry)) continue;
      files_.erase(entry);
      entry = files_.end();
    }
  }

  bool AnyRevert() const {
    return std::any_of(entries_.begin(), entries_.end(), [this](const PatchFileMap::iterator& entry) {
      return entry != files_.end() && entry->second.revert;
    });
  }

 private:
  PatchFileMap& files_;
  std::vector<PatchFileMap::iterator> entries_;
};

void WritePatchNotes(PatchScriptWriter& writer, const PatchGeneration& generation) {
  writer.Line("    <!-- patch notes -->");
  writer.Line("    <repack_into type=\"file\" conflict=\"replace\">");
  for (const char* name : kPatchNotes) {
    VRKFile file;
    u32 size = 0;
    if (file.Open(name).IsError() || file.GetFileSize(&size).IsError()) continue;
    writer.Line(FormatFull("     <nonfatal><repack input0_channel1=\"%s\" to=\"%s\" size=\"%u\" /></nonfatal>", name,
                           XMLEscape(generation.targetRoot + name).c_str(), size));
  }
  writer.Line("    </repack_into>");
}

// Every file of the position's backup archive, to be copied into the rebuilt archive
// unless the patch changes it: by the name and size the archive itself records, whatever
// case a list spells the name in.
void FillCopyGroup(const PatchGeneration& generation, unsigned position, BackupRebuild& rebuild) {
  const auto catalogue = gArchiveCatalogue.find(generation.Code(position));
  if (catalogue == gArchiveCatalogue.end()) return;
  for (const auto& [name, record] : catalogue->second) {
    rebuild.copyGroups[position].emplace(name, FormatFull("      <repack type=\"vrkcopy\" input0=\"%s\" size=\"%u\" />",
                                                          XMLEscape(name).c_str(), record.size));
  }
}

// The loose files whose old version lies in a found backup archive. A "base" file is
// patched from the first such archive and goes into every one of them.
void WriteBackupPatches(PatchScriptWriter& writer, PatchGeneration& generation, LooseFiles& loose,
                        BackupRebuild& rebuild) {
  bool baseWritten = false;
  for (unsigned position = 0; position < generation.positions; ++position) {
    if (generation.IsBase(position) || !generation.backupFound[position]) continue;
    const char* code = generation.Code(position);
    FillCopyGroup(generation, position, rebuild);
    // A "base" file stays for the later archives, and leaves with the last of them: it
    // must not be patched from the disk as well.
    const bool baseStays = generation.BackupFoundAfter(position);
    std::vector<PatchScriptEntry> prepared;
    loose.ForEach([&](PatchFileMap::iterator entry) {
      const PatchFileInfo& info = entry->second;
      if (!generation.Matches(info.locale, position) || info.revert || generation.LacksUninstallFolder(info))
        return false;
      const auto listed = FindListedFile(generation.maps.hardDiskFiles, entry->first, code, generation.commonLayout);
      if (listed == generation.maps.hardDiskFiles.end() || !listed->second.inBackup) return false;
      const u32 size = std::max(listed->second.size, info.size);
      const bool isBase = IsBaseEntry(info);
      if (!isBase || !baseWritten)
        prepared.push_back(LooseEntry(info, entry->first, generation.DestinationRoot(info) + entry->first, size));
      rebuild.fromBackup.push_back({code, RebuildLine("      ", LooseEntry(info, entry->first, listed->first, size))});
      rebuild.copyGroups[position].erase(entry->first);
      return !isBase || !baseStays;
    });
    if (!prepared.empty()) {
      const std::string backup = generation.installPath + BackupArchiveName(code, generation.commonLayout);
      writer.Line(FormatFull("    <!-- patching HD files with backup-%s.VRK -->", code));
      writer.Line(FormatFull("    <archive origin=\"root\" channel=\"0\" path=\"%s\">", XMLEscape(backup).c_str()));
      for (const PatchScriptEntry& entry : prepared) writer.Line(OwnTargetLine("     ", entry));
      writer.Line("    </archive>");
    }
    baseWritten = true;
  }
}

// Every other loose file that is no revert entry, from its old version on disk.
void WriteDiskPatches(PatchScriptWriter& writer, PatchGeneration& generation, LooseFiles& loose,
                      BackupRebuild& rebuild) {
  for (unsigned position = 0; position < generation.positions; ++position) {
    const char* code = generation.Code(position);
    writer.Line(FormatFull("    <!-- patching HD files for %s from the hard drive -->", code));
    loose.ForEach([&](PatchFileMap::iterator entry) {
      const PatchFileInfo& info = entry->second;
      if (!generation.Matches(info.locale, position) || info.revert) return false;
      if (generation.LacksUninstallFolder(info)) return true;
      const std::string input0 = generation.SourceRoot(info) + entry->first;
      writer.Line(
          OwnTargetLine("    ", LooseEntry(info, input0, generation.DestinationRoot(info) + entry->first, info.size)));
      if (!gIgnoreBackupVrk) {
        rebuild.fromDisk.push_back({code, RebuildLine("     ", LooseEntry(info, input0, entry->first, info.size))});
        if (generation.IsBase(position)) {
          for (auto& group : rebuild.copyGroups) group.erase(entry->first);
        } else {
          rebuild.copyGroups[position].erase(entry->first);
        }
      }
      return true;
    });
  }
}

// The revert loose files, from the base archive of each position.
void WriteBaseArchivePatches(Result& result, PatchScriptWriter& writer, PatchGeneration& generation, LooseFiles& loose,
                             BackupRebuild& rebuild) {
  if (!loose.AnyRevert()) return;
  bool baseWritten = false;
  for (unsigned position = 0; position < generation.positions; ++position) {
    if (generation.IsBase(position)) continue;
    const char* code = generation.Code(position);
    std::string name = BaseArchiveName(code, generation.commonLayout);
    if (!generation.commonLayout && !File::IsPlainFile((generation.installPath + name).c_str()))
      name = kParentFolder + name;
    const std::string path = generation.installPath + name;
    if (!File::IsPlainFile(path.c_str())) {
      result.Keep(Result(Result::ERROR, FormatLocalized("{File%sNotFound} {ContactTechSupport}", name.c_str())));
      return;
    }
    writer.Line("    <!-- patching HD files from base.VRK -->");
    writer.Line(FormatFull("    <archive origin=\"root\" channel=\"0\" path=\"%s\">", XMLEscape(path).c_str()));
    const bool baseStays = position + 1 < generation.positions;
    loose.ForEach([&](PatchFileMap::iterator entry) {
      const PatchFileInfo& info = entry->second;
      if (!generation.Matches(info.locale, position)) return false;
      const bool isBase = IsBaseEntry(info);
      if (!generation.LacksUninstallFolder(info)) {
        if (!isBase || !baseWritten) {
          writer.Line(OwnTargetLine(
              "     ", LooseEntry(info, entry->first, generation.DestinationRoot(info) + entry->first, info.size)));
        }
        if (!gIgnoreBackupVrk) {
          rebuild.fromBase.push_back(
              {code, RebuildLine("     ", LooseEntry(info, entry->first, entry->first, info.size))});
          rebuild.copyGroups[position].erase(entry->first);
        }
      }
      return !isBase || !baseStays;
    });
    writer.Line("    </archive>");
    baseWritten = true;
  }
}

}  // namespace

void WriteDiskSection(Result& result, PatchScriptWriter& writer, PatchGeneration& generation, BackupRebuild& rebuild) {
  writer.EmptyLine();
  writer.Heading(3, "Patching to files on disk");
  writer.Line("   <target location=\"root\">");
  WritePatchNotes(writer, generation);
  LooseFiles loose(generation.maps.files);
  if (!gIgnoreBackupVrk) WriteBackupPatches(writer, generation, loose, rebuild);
  WriteDiskPatches(writer, generation, loose, rebuild);
  WriteBaseArchivePatches(result, writer, generation, loose, rebuild);
  if (result.IsError()) return;
  writer.Line("   </target>");
}
