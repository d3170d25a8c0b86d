// Optical volumes found in an injected mount table and label folder: which mounts count
// as discs, how they are named, and which one InstallerFindOpticalVolume answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "app/MountTable.h"
#include "app/OpticalVolumes.h"
#include "app/OpticalVolumesTesting.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"

namespace {

// InstallerFindOpticalVolume answers in this form, while the roots from ListOpticalVolumes keep
// forward slashes and end in "/".
std::string Internal(const std::string& folder) { return ToInternalPath(folder) + "\\"; }

// Builds a small tree of mount folders, device files and label links in a temporary folder, plus a
// mount table that refers to it, so the results do not depend on the machine's drives.
class OpticalVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Valid());
    for (const char* name : {"mnt/DUSKHAVEN_1", "mnt/Disc 2", "mnt/usbstick", "mnt/bound", "mnt/image", "dev", "by-label"})
      ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / name));
    for (const char* device : {"dev/sr0", "dev/sr1", "dev/sdb1", "dev/loop0"}) ASSERT_TRUE(TestFiles::Write(folder_ / device, ""));
    ASSERT_TRUE(TestFiles::Write(folder_ / "mnt/Disc 2/Installer Data.VRK", "archive"));
    ASSERT_TRUE(TestFiles::Write(folder_ / "mnt/usbstick/Installer Data.VRK", "archive"));
    ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / "mnt/DUSKHAVEN_1/Installer Data.VRK"));  // a folder, not a file
    // Each label is a link whose name is the label and whose target is the device, relative to
    // by-label: "../dev/sr0" leads to dev/sr0. Blanks in a label are written as \x20. The loop0
    // device gets no link on purpose, and "Duskhaven" belongs to a device that is no disc.
    Label("DUSKHAVEN_1", "../dev/sr0");
    Label("Duskhaven\\x20Disc\\x202", "../dev/sr1");
    Label("Duskhaven", "../dev/sdb1");

    const std::string mnt = folder_ / "mnt";
    const std::string dev = folder_ / "dev";
    // Of the six mounts, two are ext4 and one shows only the folder /Data of a disc, which leaves
    // sr0, sr1 and loop0. An octal escape has exactly three digits, so "Disc\0402" reads as "Disc
    // 2". The last line must be skipped without spoiling the rest.
    mountInfo_ =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "40 22 11:0 / " + mnt + "/DUSKHAVEN_1 ro,nosuid,nodev,relatime shared:200 - iso9660 " + dev + "/sr0 ro,norock\n"
        "41 22 11:1 / " + mnt + "/Disc\\0402 ro,relatime shared:201 master:3 - udf " + dev + "/sr1 ro,utf8\n"
        "42 22 8:17 / " + mnt + "/usbstick rw,relatime - ext4 " + dev + "/sdb1 rw\n"
        "43 22 11:0 /Data " + mnt + "/bound ro,relatime - iso9660 " + dev + "/sr0 ro\n"
        "44 22 7:0 / " + mnt + "/image ro,relatime - iso9660 " + dev + "/loop0 ro\n"
        "a line that is not a mount\n";
  }
  void Label(const std::string& name, const std::string& device) {
    ASSERT_EQ(symlink(device.c_str(), (folder_ / "by-label/" + name).c_str()), 0);
  }

  TempDir folder_;
  std::string mountInfo_;
};

TEST_F(OpticalVolumesTest, IsoAndUdfMountsOfWholeDiscsAreVolumesNamedByTheirLabels) {
  const ScopedMountTable table(mountInfo_, folder_ / "by-label");
  const std::vector<OpticalVolume> volumes = ListOpticalVolumes();
  // Stops the test here on a wrong count, because the lines below index three entries. Volumes
  // come in the order of the mount table.
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].root, folder_ / "mnt/DUSKHAVEN_1/");
  EXPECT_EQ(volumes[0].name, "DUSKHAVEN_1");
  EXPECT_EQ(volumes[0].device, folder_ / "dev/sr0");
  EXPECT_EQ(volumes[1].root, folder_ / "mnt/Disc 2/");
  // The decoded label wins over the name of the mount folder, which is just "Disc 2".
  EXPECT_EQ(volumes[1].name, "Duskhaven Disc 2");
  // No label listed for the device: the mount folder's name.
  EXPECT_EQ(volumes[2].root, folder_ / "mnt/image/");
  EXPECT_EQ(volumes[2].name, "image");
}

TEST_F(OpticalVolumesTest, FindAnswersTheFirstDiscWithTheNameAndTheFile) {
  const ScopedMountTable table(mountInfo_, folder_ / "by-label");
  const std::string first = Internal(folder_ / "mnt/DUSKHAVEN_1");
  const std::string second = Internal(folder_ / "mnt/Disc 2");
  struct Case {
    const char* volume;
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"", "", first},
      {nullptr, nullptr, first},
      {"duskhaven_1", "", first},
      {"Duskhaven Disc 2", "Installer Data.VRK", second},
      {"", "Installer Data.VRK", second},  // the first disc has no such file, only a folder
      {"", "installer data.vrk", second},
      {"", "\\Installer Data.VRK", second},
      {"DUSKHAVEN_1", "Installer Data.VRK", ""},
      {"Duskhaven", "", ""},               // the label of a mount that is no disc
      {"usbstick", "", ""},
      {"bound", "", ""},                   // a folder of a disc, mounted again
      {"", "..\\usbstick\\Installer Data.VRK", ""},
      {"", "Missing.VRK", ""},
  };
  for (const Case& c : cases) {
    // Null is replaced by a text because streaming a null character pointer is undefined.
    EXPECT_EQ(InstallerFindOpticalVolume(c.volume, c.file), c.expected)
        << (c.volume != nullptr ? c.volume : "(null)") << " / " << (c.file != nullptr ? c.file : "(null)");
  }
}

TEST_F(OpticalVolumesTest, NoDiscMountedFindsNothing) {
  const ScopedMountTable table("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", folder_ / "by-label");
  EXPECT_TRUE(ListOpticalVolumes().empty());
  EXPECT_EQ(InstallerFindOpticalVolume("", ""), "");
  // An empty table together with a label folder that does not exist must also give an empty answer
  // rather than an error.
  const ScopedMountTable missing("", folder_ / "no-such-folder");
  EXPECT_EQ(InstallerFindOpticalVolume("", ""), "");
}

// The result tells whether the path is the root of a mounted disc, not whether the drive obeyed.
// Both path forms are accepted, with or without the closing separator.
TEST_F(OpticalVolumesTest, EjectActsOnlyOnAMountedDiscAndSurvivesADriveThatRefuses) {
  const ScopedMountTable table(mountInfo_, folder_ / "by-label");
  // The "devices" here are plain files: unmounting and ejecting fail, which is ignored.
  EXPECT_TRUE(EjectOpticalVolume(Internal(folder_ / "mnt/DUSKHAVEN_1").c_str()));
  EXPECT_TRUE(EjectOpticalVolume((folder_ / "mnt/Disc 2").c_str()));
  EXPECT_FALSE(EjectOpticalVolume((folder_ / "mnt/usbstick/").c_str()));
  EXPECT_FALSE(EjectOpticalVolume((folder_ / "mnt/bound/").c_str()));
  EXPECT_FALSE(EjectOpticalVolume(""));
  EjectOpticalVolumes();
  // The file is still in place, so the failed attempts left the mount folder's contents alone.
  EXPECT_EQ(TestFiles::ListNames(folder_ / "mnt/Disc 2"), "Installer Data.VRK");
}

TEST(MountTable, EscapesAndOptionalFieldsAreParsed) {
  // In the first line \134 is a backslash, \040 a blank and \011 a tab, and two optional fields
  // stand before the "-". The second has two blanks where the source belongs, so it is kept with
  // an empty source. The third has no "-" separator and is dropped, as is the empty line.
  const std::vector<MountEntry> entries = ParseMountInfo(
      "36 35 98:0 /sub\\134dir /media/a\\040b\\011c rw,noatime master:1 shared:2 - udf /dev/disk\\040x rw\n"
      "37 35 98:1 / /mnt rw - tmpfs  rw\n"
      "38 35 98:2 / /short rw\n"
      "\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].root, "/sub\\dir");
  EXPECT_EQ(entries[0].mountPoint, "/media/a b\tc");
  EXPECT_EQ(entries[0].fileSystem, "udf");
  EXPECT_EQ(entries[0].source, "/dev/disk x");
  EXPECT_EQ(entries[1].fileSystem, "tmpfs");
  EXPECT_EQ(entries[1].source, "");
  // A label escape takes exactly two hex digits: \x201 is a blank followed by "1", and \x2f is a
  // slash. "\xzz" is no valid escape and stays as written.
  EXPECT_EQ(DecodeDeviceLabel("Disc\\x201\\x2fA\\xzz"), "Disc 1/A\\xzz");
}

}  // namespace
