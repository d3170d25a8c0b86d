// Scenarios for the tests of the generated patch script: an installed game built on disk
// with the project's archive writer, a patch (its command file, lists and data in an
// internal archive beside the installer), and the generation run over them.
//
// The game lies in "Game/" of the tree, the installer and its archives in "Installer/".
// Paths in a generated script are full paths of the tree, so the script is compared with
// the tree's folder written as "@TREE@".
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Support/ArchiveSigning.h"
#include "Support/PatchSupportFixture.h"
#include "Support/RegistryScratchHome.h"
#include "Support/ShellCommand.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/VRKArchive.h"
#include "base/VRKEnumerator.h"
#include "base/VRKFile.h"
#include "patch/PatchScriptKey.h"
#include "patch/InstalledGame.h"
#include "patch/PatchScript.h"

namespace PatchScriptTesting {

using Files = std::vector<GameTree::ArchiveFile>;

constexpr const char* kInternalArchive = "Installer/Patch.VRK";
constexpr i32 kStartupArchivePriority = 1000;
constexpr const char* kTreeMarker = "@TREE@";

// What a patch carries. An empty optional list is left out of the archive.
struct Patch {
  std::string commands;  // patch.cmd
  std::string list;      // patch.lst
  std::string revert;
  std::string hardDisk;  // hdfiles.lst
  std::string deletions;
  bool withDeleteList = true;
  std::string testRealm;  // dkhtest.lst
  std::string optional;
  Files data;  // patch data and notes

  Files ArchiveFiles() const {
    Files files = {{"patch.cmd", commands}, {"patch.lst", list}, {"revert.lst", revert}, {"hdfiles.lst", hardDisk}};
    if (withDeleteList) files.emplace_back("delete.lst", deletions);
    if (!testRealm.empty()) files.emplace_back("dkhtest.lst", testRealm);
    if (!optional.empty()) files.emplace_back("optional.lst", optional);
    files.insert(files.end(), data.begin(), data.end());
    return files;
  }
};

// The internal-form path of the tree, "@TREE@" in the expected scripts.
inline std::string WithMarker(std::string text, const std::string& treePath) {
  for (size_t at = text.find(treePath); at != std::string::npos; at = text.find(treePath, at))
    text.replace(at, treePath.size(), kTreeMarker);
  return text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lines joined with the script's CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A bundle's Info.plist with its version.
inline std::string BundleInfo(const char* version) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "\t<key>CFBundleVersion</key>\n\t<string>") +
         version + "</string>\n\t<key>QuorvaneFileVersion</key>\n\t<string>" + version +
         "</string>\n</dict>\n</plist>\n";
}

constexpr u32 kBlockHeaderSize = 24;
constexpr u8 kBlockVersion = 4;
constexpr u8 kBlockCopy = 1;
constexpr u8 kBlockBsDiff = 2;

inline void AppendU32(std::string& out, u32 value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string BlockHeader(u8 type, const std::string& source, const std::string& target) {
  std::string header;
  header += static_cast<char>(kBlockHeaderSize);
  header += '\0';
  header += static_cast<char>(kBlockVersion);
  header += static_cast<char>(type);
  AppendU32(header, type == kBlockCopy ? 0
                                       : static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(source.data()),
                                                                static_cast<uInt>(source.size()))));
  AppendU32(header, static_cast<u32>(source.size()));
  AppendU32(header, static_cast<u32>(target.size()));
  header.append(8, '\0');
  return header;
}

// A BSDIFF40 block whose one control entry takes the whole target from the extra block:
// it applies only to this very source.
inline std::string PatchBlock(const std::string& source, const std::string& target) {
  std::string block = BlockHeader(kBlockBsDiff, source, target) + "BSDIFF40";
  const u32 controlLength = 12;
  for (u32 length : {controlLength, 0u, static_cast<u32>(target.size())}) {
    AppendU32(block, length);
    AppendU32(block, 0);
  }
  for (u32 value : {0u, static_cast<u32>(target.size()), 0u}) AppendU32(block, value);
  return block + target;
}

inline std::string CopyBlock(const std::string& target) { return BlockHeader(kBlockCopy, "", target) + target; }

// The folder of this test program's build: installtool is built beside it, in Tools/.
inline std::string InstalltoolPath() {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<size_t>(length));
  path.resize(path.rfind('/'));  // .../Tests
  path.resize(path.rfind('/'));  // the build folder
  return path + "/Tools/installtool";
}

// What a folder holds: every file by its path below the folder, with its bytes; with
// byName, an archive (".VRK") stands for its names instead, each with its bytes, or
// "<deleted>" for a delete marker.
using Snapshot = std::map<std::string, std::string>;

inline void ArchiveNames(const std::string& path, const std::string& relative, Snapshot& out) {
  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(path.c_str(), 0, 0, &archive)) {
    out[relative] = "<not an archive>";
    return;
  }
  VRKEnumerator listing;
  if (!listing.Open(archive, "", VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES | VFILE_ENUM_DELETE_MARKERS).IsError()) {
    while (true) {
      std::string name;
      bool marker = false;
      if (listing.Enumerate(&name, &marker).IsError() || name.empty()) break;
      ByteBuffer bytes;
      std::string content = "<deleted>";
      if (!marker) {
        content = VRKFile::ReadFile(name.c_str(), archive, bytes).IsError()
                      ? "<unreadable>"
                      : std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
      }
      out[relative + ":" + name] = content;
    }
  }
  listing.Close();
  VFileCloseArchive(archive);
}

inline void Take(const std::string& folder, const std::string& relative, bool byName, Snapshot& out) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    const std::string below = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[below + "/"] = "<folder>";
      Take(path, below, byName, out);
    } else if (byName && below.size() > 4 && below.compare(below.size() - 4, 4, ".VRK") == 0) {
      ArchiveNames(path, below, out);
    } else {
      out[below] = ReadText(path);
    }
  }
  closedir(dir);
}

inline Snapshot TakeSnapshot(const std::string& folder, bool byName) {
  Snapshot snapshot;
  Take(folder, "", byName, snapshot);
  return snapshot;
}

// The fixture: a game tree, the registry in a scratch home, and the patch support's kept
// answers forgotten before and after each test.
class PatchScriptTest : public PatchSupportTest {
 protected:
  void SetUp() override {
    PatchSupportTest::SetUp();
    gBootstrapPath = tree_.InstallPath("Game");
    ASSERT_TRUE(tree_.AddFolder("Game/Duskhaven.app/Contents"));
    ASSERT_TRUE(tree_.AddFolder("Installer"));
    ResetGlobals();
  }
  void TearDown() override {
    ResetGlobals();
    gBootstrapPath.clear();
    PatchSupportTest::TearDown();
  }

  static void ResetGlobals() {
    gPatchUninstallFolder.clear();
    gPatchFromVersion.clear();
    gPatchTargetVersion.clear();
    gInstallDestination.clear();
    gLocalizedStrings.Clear();
  }

  // The tree's folder in internal form, without a trailing separator.
  std::string TreePath() const {
    std::string path = tree_.InstallPath();
    path.pop_back();
    return path;
  }

  // A common layout with "base" and the locales, each with its two required archives.
  void AddCommonGame(const Files& common, const std::vector<std::string>& locales = {"enUS"}) {
    ASSERT_TRUE(tree_.AddArchive("Game/Data/common.VRK", common));
    for (const std::string& code : locales) {
      ASSERT_TRUE(tree_.AddArchive("Game/Data/" + code + "/locale-" + code + ".VRK", {}));
      ASSERT_TRUE(tree_.AddArchive("Game/Data/" + code + "/speech-" + code + ".VRK", {}));
    }
  }

  // The script generated for the patch, written into "Installer/" of the tree; result
  // gets the generation's result.
  std::string Generate(const Patch& patch, Result& result, PatchSignature signature = PatchSignature::kVerified) {
    EXPECT_TRUE(tree_.AddArchive(kInternalArchive, patch.ArchiveFiles()));
    VRKArchive internal;
    EXPECT_FALSE(internal.Open(tree_.Path(kInternalArchive).c_str(), kStartupArchivePriority).IsError());
    std::remove(OutputPath().c_str());
    GeneratePatchScriptInto(result, internal, signature, OutputPath());
    return WithMarker(ReadText(OutputPath()), TreePath());
  }

  // The same, expecting success.
  std::string Generate(const Patch& patch) {
    Result result;
    const std::string script = Generate(patch, result);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    return script;
  }

  std::string OutputPath() const { return tree_.Path("Installer/" + std::string(kPatchScriptFileName)); }

  // The internal archive signed with the test key over the archive and the signed text
  // (the build's by default).
  bool SignPatch(const char* signedText = PatchSignedText()) const {
    return SignArchiveWithTestKey(tree_.Path(kInternalArchive), signedText);
  }

  // installtool over the generated script, into the folder of the tree (the game's by
  // default); its exit status, and what it wrote in output.
  int RunScript(bool nondestructive, std::string& output, const std::string& destination = "Game") const {
    const std::string tool = InstalltoolPath();
    EXPECT_EQ(access(tool.c_str(), X_OK), 0) << "installtool is not built at " << tool;
    std::string command = "'" + tool + "' '" + OutputPath() + "' --destination '" + tree_.Path(destination) +
                          "' --symbol 'InternalArchive=" + tree_.Path(kInternalArchive) + "'";
    if (nondestructive) command += " --nondestructive";
    int status = -1;
    output = RunShellCommand(command + " 2>&1", &status);
    return status;
  }

  // The signed patch's script run twice through installtool: without changes it leaves
  // every byte of the game; then it makes the game what expected describes (names of
  // archives, Snapshot with byName).
  void ExpectInstall(const Snapshot& expected, const std::string& destination = "Game") {
    ASSERT_TRUE(SignPatch());
    const Snapshot before = TakeSnapshot(tree_.Path("Game"), false);
    std::string output;
    EXPECT_EQ(RunScript(true, output, destination), 1) << output;
    EXPECT_NE(output.find("non-destructive mode"), std::string::npos) << output;
    EXPECT_EQ(TakeSnapshot(tree_.Path("Game"), false), before) << output;
    ASSERT_EQ(RunScript(false, output, destination), 0) << output;
    EXPECT_EQ(TakeSnapshot(tree_.Path("Game"), true), expected) << output;
  }
};

}  // namespace PatchScriptTesting
