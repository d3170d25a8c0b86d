/*
 * Writes the install script's XML around the patching sections, line by line and in script order.
 * Elements opened in one function are closed in another: WriteScriptSetup opens the install
 * element and WriteScriptClosing ends it, together with the archives that WritePatchArchiveOpening
 * left open and counted. File removal and the test-realm copy look at the disk while writing, so
 * their lines describe the game as it stood at that moment. WriteTestRealmCopy also clears the
 * global uninstall folder, which changes what later sections write.
 */
#include "patch/PatchScriptFrame.h"

#include <string>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/BackupCatalogue.h"
#include "patch/InstalledGame.h"
#include "patch/PatchScriptKey.h"
#include "patch/PatchScriptLeftovers.h"
#include "plan/NoFollow.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr const char* kPaddingMegabytes = "50";
constexpr const char* kBundleExtension = "app";
constexpr const char* kPartialArchiveName = "%sdkh-partial-%u.VRK";

// Whether a folder on the way from root to the name is not a real folder: the object
// then lies behind a link, outside the game, or is not there at all.
bool LiesBehindLink(const std::string& root, const std::string& name) {
  // Tests each prefix that ends before a separator: for "Data\enUS\x.VRK" that is root plus
  // "Data", then root plus "Data\enUS". The last part is tested only when a separator follows it,
  // so a link named without one can still be deleted.
  for (size_t at = 0; (at = name.find_first_of("\\/", at)) != std::string::npos; ++at) {
    if (GetEntryType((root + name.substr(0, at)).c_str()) != File::kTypeDirectory) return true;
  }
  return false;
}

void WriteDeleteList(PatchScriptWriter& writer, const PatchGeneration& generation, const NameSet& names) {
  writer.Line("  <!-- handle delete list -->");
  writer.Line("  <target location=\"user\">");
  for (const std::string& name : names) {
    // The deletion removes a link itself, never what it leads to; it is typed, as the
    // engine types it, by what it leads to.
    if (LiesBehindLink(generation.targetRoot, name)) continue;
    // The script's path is relative to the user target and needs the test-realm folder in front,
    // while targetRoot already ends with it. A name that is neither file nor folder on disk, such
    // as one already gone, gets no line.
    const std::string path = XMLEscape(generation.settings.testRealmFolder + name);
    const u32 type = File::GetFileType((generation.targetRoot + name).c_str());
    if (type == File::kTypeFile) {
      writer.Line(FormatFull("   <delete type=\"file\" path=\"%s\" />", path.c_str()));
    } else if (type == File::kTypeDirectory) {
      std::string folder = name;
      // Stripped on a copy, so that the extension is read from the folder's own name: "X.app\"
      // counts as a bundle and gets the recursive type. The path written keeps its separators.
      StripTrailingSeparators(folder);
      if (String::EqualI(Path::GetExtension(folder.c_str()), kBundleExtension)) {
        writer.Line(FormatFull("   <delete type=\"recursive_folder\" path=\"%s\" />", path.c_str()));
      } else {
        writer.Line(FormatFull("   <delete type=\"folder\" path=\"%s\" optional=\"1\" />", path.c_str()));
      }
    }
  }
  writer.Line("  </target>");
}

void WriteCacheCleanup(PatchScriptWriter& writer, const PatchGeneration& generation) {
  writer.Line("  <!-- cleaning up KDBs -->");
  writer.Line("  <target location=\"user\">");
  writer.Line("    <create_folder path=\"Cache\" conflict=\"overlay_folders\" uninstall=\"recursive\" />");
  // Has to come before the loop, which creates one folder per locale inside this one; the other
  // way round the new folders would be deleted again.
  writer.Line("    <delete type=\"recursive_folder\" path=\"Cache\\KDB\" optional=\"1\" />");
  for (unsigned position = 0; position < generation.positions; ++position) {
    if (generation.IsBase(position)) continue;
    const std::string code = XMLEscape(generation.Code(position));
    writer.Line(FormatFull("    <create_folder path=\"Cache\\KDB\\%s\" uninstall=\"recursive\" />", code.c_str()));
    writer.Line(
        FormatFull("    <delete type=\"recursive_folder\" path=\"Data\\%s\\KDB\" optional=\"1\" />", code.c_str()));
  }
  writer.Line("  </target>");
}

// The archive's line and the files of the test-realm list that it holds for the position.
void WriteTestRealmBackupCopies(PatchScriptWriter& writer, const PatchGeneration& generation, unsigned position) {
  const std::string backup =
      generation.installPath + BackupArchiveName(generation.Code(position), generation.commonLayout);
  writer.Line(FormatFull("     <archive origin=\"root\" channel=\"0\" path=\"%s\">", XMLEscape(backup).c_str()));
  for (const auto& [name, listed] : generation.maps.testRealmFiles) {
    if (!generation.Matches(listed.locale, position) || !listed.inBackup) continue;
    // A file still in the patch map is left to the patching sections. WriteDiskSection erases
    // entries as it writes them, so this test, and the same one in WriteTestRealmCopy, sees the
    // full map only before that section runs.
    if (generation.maps.files.count(name) != 0) continue;
    writer.Line(FormatFull("      <repack input0=\"%s\" to=\"%s\" size=\"%u\" />", XMLEscape(name).c_str(),
                           XMLEscape(generation.targetRoot + name).c_str(), listed.size));
  }
  writer.Line("     </archive>");
}

}  // namespace

void WriteScriptSetup(PatchScriptWriter& writer, const PatchGeneration& generation) {
  writer.Line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  writer.Line("<install>");
  writer.EmptyLine();
  writer.Heading(2, "Setup");
  writer.Line(FormatFull("  <pad_install_size megabytes=\"%s\" />", kPaddingMegabytes));
  writer.Line(FormatFull("  <log message=\"%s\" />", XMLEscape(generation.settings.patchVersion).c_str()));
  // Defines the symbol that the archive lines name as signature="{PublicKey}", so it has to stand
  // ahead of them.
  writer.Line("  <replace symbol=\"PublicKey\" with=\"" + XMLEscape(PatchSigningKeyText()) + "\" />");
  writer.EmptyLine();
}

void WriteFileRemoval(Result& result, PatchScriptWriter& writer, const PatchGeneration& generation) {
  writer.Heading(2, "Remove hard disk files");
  NameSet deletions;
  // A Result of its own, so that the check below reacts to this read alone and not to an error
  // that result may already hold.
  Result read;
  ReadDeleteList(read, deletions);
  result.Keep(read);
  if (read.IsError()) return;
  WriteDeleteList(writer, generation, deletions);
  if (File::IsDirectory(generation.targetRoot.c_str())) {
    writer.Line("  <!-- deleting left-over temporary files -->");
    writer.Line("  <target location=\"root\">");
    WriteLeftoverDeletions(writer, generation.targetRoot);
    writer.Line("  </target>");
  }
  if (generation.commonLayout) WriteCacheCleanup(writer, generation);
}

u32 WritePatchArchiveOpening(Result& result, PatchScriptWriter& writer, const VRKArchive& internalArchive) {
  writer.EmptyLine();
  writer.Heading(2, "Patching");
  writer.Line("  <!-- Open patch archives -->");
  // An archive whose folder is not known has no partial archives beside it.
  const std::string folder = MakeInternalPath(internalArchive.GetName().c_str());
  u32 opened = 0;
  // Numbers start at 1 and stop at the first gap: with partials 1, 2 and 4 on disk, 1 and 2 are
  // opened, 4 is ignored, and the function returns 3, counting the internal archive.
  for (u32 number = 1; !folder.empty(); ++number) {
    const std::string partial = FormatFull(kPartialArchiveName, folder.c_str(), number);
    if (!File::IsPlainFile(partial.c_str())) break;
    // Checked once, and only when a partial exists: the internal archive is written through its
    // symbol and needs no folder name.
    if (opened == 0) {
      const Result checked = CheckScriptFolder(folder);
      result.Keep(checked);
      if (checked.IsError()) return opened;
    }
    writer.Line(FormatFull("  <archive origin=\"root\" channel=\"1\" path=\"%s\" signature=\"{PublicKey}\">",
                           XMLEscape(partial).c_str()));
    ++opened;
  }
  writer.Line("  <archive origin=\"root\" channel=\"1\" path=\"{InternalArchive}\" signature=\"{PublicKey}\">");
  return opened + 1;
}

void WriteTestRealmCopy(PatchScriptWriter& writer, const PatchGeneration& generation) {
  // LacksUninstallFolder reads this global, so it must be empty before the loose files are
  // written; entries bound for that folder are then dropped instead of patched.
  gPatchUninstallFolder.clear();
  writer.EmptyLine();
  writer.Heading(3, "DkHTest");
  writer.Line("   <repack_into type=\"file\">");
  writer.Line("    <target location=\"root\">");
  writer.Line(
      FormatFull("     <create_folder path=\"%s\" conflict=\"replace\" />", XMLEscape(generation.targetRoot).c_str()));
  for (unsigned position = 0; position < generation.positions; ++position) {
    if (!generation.IsBase(position) && generation.backupFound[position])
      WriteTestRealmBackupCopies(writer, generation, position);
  }
  for (const auto& [name, listed] : generation.maps.testRealmFiles) {
    if (listed.inBackup || generation.maps.files.count(name) != 0) continue;
    const std::string source = generation.installPath + name;
    File::FileInfo info;
    // The size comes from the disk, not from the list, and a listed file that the game does not
    // have is passed over.
    if (!File::GetFileInfo(source.c_str(), &info)) continue;
    writer.Line(FormatFull("     <repack input0=\"%s\" to=\"%s\" size=\"%u\" />", XMLEscape(source).c_str(),
                           XMLEscape(generation.targetRoot + name).c_str(), static_cast<u32>(info.size)));
  }
  writer.Line("    </target>");
  writer.Line("   </repack_into>");
}

void WriteScriptClosing(PatchScriptWriter& writer, const PatchGeneration& generation, u32 openArchives) {
  writer.EmptyLine();
  writer.Heading(3, "Post-patch actions");
  const PatchSettings& settings = generation.settings;
  if (!settings.launcher.empty()) {
    writer.Line(FormatFull("    <launch_on_shutdown path=\"%s\" />",
                           XMLEscape(settings.testRealmFolder + settings.launcher).c_str()));
  }
  writer.Line("   </target>");
  // The count must be the one WritePatchArchiveOpening returned, or the XML is left unbalanced.
  for (u32 archive = 0; archive < openArchives; ++archive) writer.Line("  </archive>");
  writer.EmptyLine();
  writer.Line("</install>");
}
