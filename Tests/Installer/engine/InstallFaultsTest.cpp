// A real install with a disk that fails under it: the file layer refuses the n-th write
// or the n-th rename, for every n the install makes, with "no space left" and with an I/O
// error. Whatever the write or rename, the install must fail with a message that names
// what failed, and leave the game tree byte for byte as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Installer/engine/RoadTesting.h"
#include "Support/FakeRetryClock.h"
#include "Support/NthRequestFaultLayer.h"
#include "base/InstallerStrings.h"

namespace {

using namespace RoadTesting;

// Plain files replaced and new, a new folder, an archive inside the game that gains a
// file, a deletion and the uninstall record: every kind of write the install makes.
constexpr const char* kScript = R"(<?xml version="1.0" encoding="utf-8"?>
<install>
  <target location="user">
    <create_folder path="Saves"/>
    <delete type="file" path="Obsolete.txt"/>
    <archive origin="installer" path="data.vrk">
      <repack_into type="file" conflict="replace">
        <repack from="Data\Replace.bin" size="70000"/>
        <repack from="Data\New\Added.bin" size="300000"/>
      </repack_into>
      <repack_into type="vrk" container="Data\Packed.vrk" conflict="replace">
        <repack from="Data\Packed\Inner.bin" size="50000"/>
      </repack_into>
    </archive>
    <create_uninstall_data path="Uninstall.xml"/>
  </target>
</install>
)";

class InstallFaultsTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    ASSERT_TRUE(installer.AddArchive("data.vrk", {{"Data\\Replace.bin", Noise(70000, 1)},
                                                  {"Data\\New\\Added.bin", Noise(300000, 2)},
                                                  {"Data\\Packed\\Inner.bin", Noise(50000, 3)}}));
    NthRequestFaultLayer::Install();
  }
  void TearDown() override {
    NthRequestFaultLayer::Clear();
    RoadTest::TearDown();
  }

  // A failing rename is retried for the whole time limit; the fake clock makes that take
  // no real time.
  FakeRetryClock retryClock_;

  // A fresh copy of the game for one install.
  std::unique_ptr<GameTree> MakeGame() {
    auto tree = std::make_unique<GameTree>();
    EXPECT_TRUE(tree->AddFile("Data/Replace.bin", Noise(65000, 4)));
    EXPECT_TRUE(tree->AddFile("Obsolete.txt", "obsolete"));
    EXPECT_TRUE(tree->AddArchive("Data/Packed.vrk", {{"Data\\Packed\\Old.bin", Noise(20000, 5)}}));
    SetInstallDestination(tree->InstallPath().c_str());
    return tree;
  }

  // One install with the fault that arm sets up, or none; the writes and renames it made.
  void Install(void (*arm)(u32, int), u32 index, int error, u32* writes = nullptr, u32* moves = nullptr) {
    std::unique_ptr<GameTree> tree = MakeGame();
    const Picture before = Snapshot(tree->Path());
    UseFrontEnd(std::make_unique<ScriptedFrontEnd>());
    quits = 0;
    NthRequestFaultLayer::Clear();
    if (arm != nullptr) arm(index, error);

    ASSERT_TRUE(RunRoad(kScript));
    if (writes != nullptr) *writes = NthRequestFaultLayer::WriteCount();
    if (moves != nullptr) *moves = NthRequestFaultLayer::MoveCount();
    const std::vector<Message> messages = Messages();
    if (arm == nullptr) {
      ASSERT_TRUE(gInstallerEngine.installComplete);
      EXPECT_TRUE(messages.empty());
      return;
    }
    ASSERT_FALSE(NthRequestFaultLayer::FailedSubject().empty()) << "the fault never struck";
    EXPECT_FALSE(gInstallerEngine.installComplete);
    EXPECT_EQ(Snapshot(tree->Path()), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].headline, "<InstallFailed>");
    // The failed file by its final name: writes go to working names, and an archive is
    // reported under its own.
    std::string named = ToPosixPath(NthRequestFaultLayer::FailedSubject());
    if (named.size() > kWorkingSuffix.size() && named.ends_with(kWorkingSuffix)) {
      named.resize(named.size() - kWorkingSuffix.size());
    }
    EXPECT_TRUE(ListsContaining(messages[0], Result::ERROR, named)) << "nothing names " << named;
  }

  // How many writes and renames a clean install makes. The first install of the process
  // also extracts the progress page, so the second one is counted.
  void Count(u32& writes, u32& moves) {
    Install(nullptr, 0, 0);
    Install(nullptr, 0, 0, &writes, &moves);
  }

  static constexpr std::string_view kWorkingSuffix = ".temp";
};

// Which requests fail, and with what. A failing rename is retried for seconds before the
// commit gives up, so the rename cases take a while.
struct Fault {
  const char* name;
  void (*arm)(u32 index, int errorNumber);
  bool renames;  // else writes
  u32 fewest;    // what the clean install makes at least: the script's own count
  int error;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class FaultTest : public InstallFaultsTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, AtAnyPointOfTheInstall) {
  const Fault& fault = GetParam();
  u32 writes = 0;
  u32 moves = 0;
  Count(writes, moves);
  const u32 requests = fault.renames ? moves : writes;
  ASSERT_GE(requests, fault.fewest);
  for (u32 n = 1; n <= requests; ++n) {
    SCOPED_TRACE(std::to_string(n) + " of " + std::to_string(requests));
    Install(fault.arm, n, fault.error);
  }
}

// Writes: the two plain files, the archive's write-back and the uninstall record.
// Renames: every new object moves into place, and every replaced one aside first.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(Fault{"WriteNoSpace", NthRequestFaultLayer::FailWrite, false, 5, ENOSPC},
                      Fault{"WriteIOError", NthRequestFaultLayer::FailWrite, false, 5, EIO},
                      Fault{"RenameNoSpace", NthRequestFaultLayer::FailMove, true, 6, ENOSPC},
                      Fault{"RenameIOError", NthRequestFaultLayer::FailMove, true, 6, EIO}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
