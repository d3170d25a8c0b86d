// Extraction of archive folders into the temporary data folder: where files land, sounds
// turned into WAV files, the two modes, and names that would leave the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Installer/tables/TablesTesting.h"
#include "Support/TempDir.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/VRKArchive.h"
#include "base/VRKFile.h"
#include "Packages/Vorkel/VFile.h"
#include "System/Memory/Buffers.h"
#include "tables/ExtractVRKFile.h"
#include "tables/TemporaryDataFolder.h"

namespace {

using TablesTesting::MakeArchive;

// The usual PCM WAV header is 12 bytes of RIFF, 24 of "fmt " and 8 of "data" header, so a file
// longer than 44 bytes also holds samples.
constexpr size_t kWavHeaderSize = 44;

// The encoded sound is made once for the whole suite, while each test builds its own archive from
// it. The temporary data folder belongs to the process and is shared by the tests, so each test
// has to leave it empty for the next.
class ExtractVRKFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder must exist before MakeOgg writes into it. The tests see only the resulting bytes,
    // which SetUp refuses if they are empty.
    sounds_ = new TempDir;
    sound_ = new std::string(TablesTesting::MakeOgg(*sounds_, "done", "0.2"));
  }
  static void TearDownTestSuite() {
    delete sound_;
    delete sounds_;
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    ASSERT_FALSE(sound_->empty());
    ASSERT_TRUE(GetTemporaryDataFolder().created);
    temporary_ = ToPosixPath(GetTemporaryDataFolder().path);
    // Only the archives of this test are open.
    ASSERT_EQ(VFileGetNextArchive(nullptr), nullptr);
    // Each folder under InstallCD is the prefix for one kind of case. "Readme.OGG" shows that the
    // extension is matched without regard to case, and "empty.txt" that a file of length zero is
    // still created. The doubled backslash in Rooted leaves "\rooted.txt" once the prefix is taken
    // off, which would read as an absolute path.
    archivePath_ = MakeArchive(dir_, "internal.vrk",
                               {
                                   {"InstallCD\\Unpack\\Audio\\Done.ogg", *sound_},
                                   {"InstallCD\\Unpack\\Readme.OGG", *sound_},
                                   {"InstallCD\\Unpack\\Data\\Deep\\empty.txt", ""},
                                   {"InstallCD\\Unpack\\ProductData.xml", "<product_data/>"},
                                   {"InstallCD\\EULA\\EULA.html", "eula"},
                                   {"InstallCD\\Notes\\Notes.html", "notes"},
                                   {"InstallCD\\BadSound\\broken.ogg", "not a sound"},
                                   {"InstallCD\\Escape\\..\\..\\escaped.txt", "escaped"},
                                   {"InstallCD\\Rooted\\\\rooted.txt", "rooted"},
                                   {"InstallCD\\Other\\other.txt", "other"},
                               });
  }
  void TearDown() override {
    // The symbols are global, so an "InternalArchive" left here would reach the next test.
    gScriptSymbols.Clear();
    std::string output;
    // The folder's name contains blanks, hence the quotes. The star stands outside them so that
    // the shell expands it: the contents go, but the folder stays, because GetTemporaryDataFolder
    // keeps answering the same path.
    TablesTesting::Run("rm -rf '" + temporary_ + "'*", &output);
  }

  TempDir dir_;
  std::string temporary_;  // slash form, trailing '/'
  std::string archivePath_;
  static TempDir* sounds_;
  static std::string* sound_;
};

TempDir* ExtractVRKFileTest::sounds_ = nullptr;
std::string* ExtractVRKFileTest::sound_ = nullptr;

TEST_F(ExtractVRKFileTest, FromTheFirstOpenArchiveEveryTimeAndLeftOpen) {
  VRKArchive startup;
  ASSERT_FALSE(startup.Open(archivePath_.c_str(), 1000).IsError());

  // The prefix is cut from each name and the rest becomes the path below the temporary folder:
  // "InstallCD\Unpack\Audio\Done.ogg" lands as "Audio/Done.wav".
  const Result extracted = ExtractVRKFile("InstallCD\\Unpack\\", kExtractFromFirstOpenArchive);
  ASSERT_EQ(extracted.severity, Result::SUCCESS) << extracted.message;
  // The full listing also proves what is absent: no file of another prefix, and no .ogg left
  // beside its .wav.
  EXPECT_EQ(TestFiles::ListNames(temporary_), "Audio Data ProductData.xml Readme.wav");
  EXPECT_EQ(TestFiles::ListNames(temporary_ + "Audio"), "Done.wav");
  EXPECT_EQ(TestFiles::ListNames(temporary_ + "Data/Deep"), "empty.txt");
  EXPECT_EQ(TestFiles::Read(temporary_ + "Data/Deep/empty.txt"), "");
  EXPECT_EQ(TestFiles::Read(temporary_ + "ProductData.xml"), "<product_data/>");
  // Bytes 4 to 7 hold the RIFF size, which depends on the sound, so the check goes from "RIFF"
  // straight to "WAVEfmt " at offset 8.
  for (const char* sound : {"Audio/Done.wav", "Readme.wav"}) {
    const std::string wav = TestFiles::Read(temporary_ + sound);
    ASSERT_GT(wav.size(), kWavHeaderSize) << sound;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  }

  // Start-up still reads from the archive it lent.
  EXPECT_TRUE(startup.IsOpen());
  EXPECT_EQ(VFileGetNextArchive(nullptr), startup.GetHandle());
  ByteBuffer data;
  EXPECT_FALSE(VRKFile::ReadFile("InstallCD\\EULA\\EULA.html", startup.GetHandle(), data).IsError());

  // This mode extracts again whenever it is called.
  ASSERT_EQ(unlink((temporary_ + "ProductData.xml").c_str()), 0);
  // Only ProductData.xml was removed, so this call also has to succeed over the files and folders
  // that the first one left.
  EXPECT_EQ(ExtractVRKFile("InstallCD\\Unpack\\", kExtractFromFirstOpenArchive).severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(temporary_ + "ProductData.xml"), "<product_data/>");
}

TEST_F(ExtractVRKFileTest, FromTheInternalArchiveOncePerPrefix) {
  gScriptSymbols.AddSymbol("InternalArchive", archivePath_.c_str());
  // No archive is open at this point. This mode finds its archive through the symbol, opens it and
  // closes it again.
  const Result extracted = ExtractVRKFile("InstallCD\\EULA\\", kExtractOnceFromInternalArchive);
  ASSERT_EQ(extracted.severity, Result::SUCCESS) << extracted.message;
  EXPECT_EQ(TestFiles::ListNames(temporary_), "EULA.html");
  // The archive was opened for the call only.
  EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);

  // A second call reads nothing: not even the archive is needed any more.
  ASSERT_EQ(unlink((temporary_ + "EULA.html").c_str()), 0);
  // Adding the symbol again replaces its value. The new path does not exist, so an attempt to open
  // the archive would fail and show up as an error.
  gScriptSymbols.AddSymbol("InternalArchive", (dir_ / "gone.vrk").c_str());
  EXPECT_EQ(ExtractVRKFile("InstallCD\\EULA\\", kExtractOnceFromInternalArchive).severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::ListNames(temporary_), "");

  // A prefix whose archive could not be opened was not extracted, so it is tried again.
  const Result unopened = ExtractVRKFile("InstallCD\\Notes\\", kExtractOnceFromInternalArchive);
  EXPECT_EQ(unopened.severity, Result::ERROR);
  EXPECT_NE(unopened.message.find("(VRKArchive::Open)"), std::string::npos) << unopened.message;
  gScriptSymbols.AddSymbol("InternalArchive", archivePath_.c_str());
  EXPECT_EQ(ExtractVRKFile("InstallCD\\Notes\\", kExtractOnceFromInternalArchive).severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(temporary_ + "Notes.html"), "notes");

  // Mode 0 keeps no such record.
  VRKArchive startup;
  ASSERT_FALSE(startup.Open(archivePath_.c_str(), 1000).IsError());
  ASSERT_EQ(unlink((temporary_ + "Notes.html").c_str()), 0);
  EXPECT_EQ(ExtractVRKFile("InstallCD\\Notes\\", kExtractFromFirstOpenArchive).severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(temporary_ + "Notes.html"), "notes");
}

TEST_F(ExtractVRKFileTest, NamesThatLeaveTheFolderAreRefusedAndNothingIsWrittenOutside) {
  VRKArchive startup;
  ASSERT_FALSE(startup.Open(archivePath_.c_str(), 1000).IsError());
  const std::string root = TablesTesting::PrivateRootEnvironment::Root();
  // The root contains at least the temporary folder itself, so the listing is compared with an
  // earlier one and not with a fixed text.
  const std::string rootBefore = TestFiles::ListNames(root);
  struct Case {
    const char* prefix;
    std::string message;
  };
  // The message names the whole archive entry with its backslashes turned into slashes. The ".."
  // parts and the doubled separator stay as they are, so it shows the name that was refused.
  const Case cases[] = {
      {"InstallCD\\Escape\\",
       "<CouldntCreateFileInstallCD/Escape/../../escaped.txt> <ContactTechSupport> (ExtractVRKFile)"},
      {"InstallCD\\Rooted\\", "<CouldntCreateFileInstallCD/Rooted//rooted.txt> <ContactTechSupport> (ExtractVRKFile)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const Result refused = ExtractVRKFile(c.prefix, kExtractFromFirstOpenArchive);
    EXPECT_EQ(refused.severity, Result::ERROR);
    EXPECT_EQ(refused.message, c.message);
  }
  // The refusal comes before anything is created, so not even an empty folder remains.
  EXPECT_EQ(TestFiles::ListNames(temporary_), "");
  EXPECT_EQ(TestFiles::ListNames(root), rootBefore);
  EXPECT_FALSE(TestFiles::Exists(root + "/escaped.txt"));
  EXPECT_FALSE(TestFiles::Exists(temporary_ + "../escaped.txt"));
}

TEST_F(ExtractVRKFileTest, ASoundThatCannotBeDecodedStopsTheExtractionAndLeavesNothing) {
  VRKArchive startup;
  ASSERT_FALSE(startup.Open(archivePath_.c_str(), 1000).IsError());
  const Result failed = ExtractVRKFile("InstallCD\\BadSound\\", kExtractFromFirstOpenArchive);
  EXPECT_EQ(failed.severity, Result::ERROR);
  // Only the tag of the decoder is looked for, which shows that its own error reaches the caller.
  EXPECT_NE(failed.message.find("(InstallerDecompressOgg)"), std::string::npos) << failed.message;
  // Neither a partly written WAV nor a copy of the undecoded sound may stay behind.
  EXPECT_EQ(TestFiles::ListNames(temporary_), "");
}

TEST_F(ExtractVRKFileTest, WithoutAnOpenArchiveNothingIsExtracted) {
  // SetUp has written the archive to disk but has not opened it. This mode takes only archives
  // that are already open, so the error comes from the enumerator.
  const Result failed = ExtractVRKFile("InstallCD\\Unpack\\", kExtractFromFirstOpenArchive);
  EXPECT_EQ(failed.severity, Result::ERROR);
  EXPECT_EQ(failed.message, "<ErrorReading<any>> <ContactTechSupport> (VRKEnumerator::Open)");
  EXPECT_EQ(TestFiles::ListNames(temporary_), "");
}

}  // namespace
