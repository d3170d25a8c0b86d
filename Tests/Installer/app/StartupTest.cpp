// The start-up sequence on bundles built by each test: what every failing step shows and
// whether start-up goes on, where the internal archive is looked for and in which order,
// the signature check before the archive is used, another bundle named on the command
// line, the destination option, the damaged-locale repair, a second instance, and the
// hand-over to a stored replacement with the run's options made absolute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Gives the program a private runtime folder: the temporary data folder and the
// single-instance lock are made there.
#include "Installer/tables/TablesTesting.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Support/ArchiveSigning.h"
#include "Support/ArgumentRecorder.h"
#include "Support/PatchSupportFixture.h"
#include "Support/RegistryScratchHome.h"
#include "Support/ReplacementInstallers.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/ProductSymbolTable.h"
#include "app/ReplacementStore.h"
#include "app/ScriptedFrontEnd.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/StartupArchive.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "patch/PatchScriptKey.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "tables/InstallerFiles.h"
#include "tables/TemporaryDataFolder.h"
#include "System/Process/MainThreadQueue.h"

namespace {

// The registry emulation and the store of replacement installers live there.
[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

// The name stands in the archive's product table and is also set by the second-start test. Both
// must agree, because the single-instance lock is named after the product name.
constexpr char kProductName[] = "Duskhaven Startup Test";

// Builds a table file: one element around lines of name, tab and text. The closing tag follows the
// lines directly, so each line brings its own line end.
std::string Table(const std::string& element, const std::string& lines) {
  return "<" + element + ">\n" + lines + "</" + element + ">\n";
}

// These texts differ from the built-in ones on purpose, so a window shows whether the message
// table was already loaded: its button reads "&OK" before and "Okay" after. A %s in a name stands
// for a value that goes into the text, as in "Error reading ProductData.xml.".
const std::string kLocalization = Table("localization",
                                        "UnableToStartUp\tThe updater could not start.\n"
                                        "OK\tOkay\n"
                                        "ErrorReading%s\tError reading %s.\n"
                                        "CouldntCreateFolder%s\tCould not create the folder %s.\n"
                                        "%sExpansionCorrupted\tThe %s expansion data were damaged.\n"
                                        "ErrorDeletingFolder%s\tCould not delete the folder %s.\n");
// The explicit std::string is needed because a literal and a character array cannot be joined with
// +.
const std::string kProductData = Table("product_data", std::string("ProductName\t") + kProductName + "\n");

// The bytes of a file that start-up never reads, stored as they are so that a test can
// find them in the archive and change them under the signature.
constexpr char kUntouchedMarker[] = "bytes the signature covers and nothing reads";

struct Entry {
  std::string name;
  std::string content;
};

// A set of entries with which start-up succeeds. The tests below show that it fails without either
// of the two tables; the readme is there to check that the data are unpacked.
std::vector<Entry> InstallerData() {
  return {
      {"InstallCD\\Unpack\\Localization.xml", kLocalization},
      {"InstallCD\\Unpack\\ProductData.xml", kProductData},
      {"InstallCD\\Unpack\\Readme.txt", "read me"},
  };
}

// Works on a copy, so the caller's list stays whole. Names are compared exactly, and a name that
// is not in the list changes nothing.
std::vector<Entry> Without(std::vector<Entry> entries, const std::string& name) {
  std::erase_if(entries, [&](const Entry& entry) { return entry.name == name; });
  return entries;
}

// Replaces an entry or adds a new one. The old entry is removed first so that the archive never
// gets two entries of one name; the new one goes to the end.
std::vector<Entry> With(std::vector<Entry> entries, const std::string& name, const std::string& content) {
  entries = Without(std::move(entries), name);
  entries.push_back({name, content});
  return entries;
}

// What the script generation was asked, and what it is to answer.
struct GeneratorScript {
  // Set by a test after Forget and before Run, because Forget puts a fresh GeneratorScript in
  // place. The other fields are filled in by ScriptedGenerator.
  Result answer;
  int calls = 0;
  PatchSignature signature = PatchSignature::kUnverified;
  bool archiveOpen = false;
};
GeneratorScript gGenerator;

constexpr char kFoundDestination[] = "\\found\\Game\\";

// Takes the place of the real script generation. It notes what it was given, sets a destination as
// if a game had been found, and passes on the answer chosen by the test. The archive is checked
// during the call because start-up has closed it again by the time Run returns.
void ScriptedGenerator(Result& result, VRKArchive& archive, PatchSignature signature) {
  ++gGenerator.calls;
  gGenerator.signature = signature;
  gGenerator.archiveOpen =
      archive.IsOpen() && ArchiveHoldsFile(archive.GetHandle(), "InstallCD\\Unpack\\ProductData.xml");
  // Set on each call, so a run with a destination option has a found destination to replace.
  SetInstallDestination(kFoundDestination);
  result.Keep(gGenerator.answer);
}

// Atomic because Forget only sleeps and reads it while waiting, so the increase has to come from
// another thread.
std::atomic<int> gDownloadsEnded{0};
void CountDownloadEnd(bool, void*) { ++gDownloadsEnded; }

// One message window as the front end saw it; an empty expected text matches any.
struct Window {
  std::string message;
  std::string button;
  std::vector<Result> results;
};

// Each test builds its bundle folder under root_, starts the program through Run and then looks at
// the outcome, the recorded windows and the global tables. Those tables outlive a test, so Forget
// resets them in SetUp and TearDown, and also between the rows of tests that start up more than
// once. Forget does not touch the files under root_; tests remove those themselves where they
// would disturb the next row.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    ASSERT_TRUE(TestFiles::MakeDirectories(Bootstrap()));
    // Run checks that start-up closed its archives. One still open from before would make that
    // check fail for the wrong reason.
    ASSERT_EQ(VFileGetNextArchive(nullptr), nullptr) << "an archive of an earlier test is still open";
    SetFrontEnd(&frontEnd_);
    Forget();
  }

  void TearDown() override {
    Forget();
    // The front end is a member of the fixture and goes away with it, so the global pointer must
    // not outlive the test.
    SetFrontEnd(nullptr);
  }

  // Everything one start-up leaves behind, so that the next one starts afresh.
  void Forget() {
    // The self-update's thread reads the product table until it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until as many downloads have ended as Run counted, for ten seconds at most. Clearing
    // the product table earlier would take it away from a thread that still reads it.
    while (gDownloadsEnded < downloadsStarted_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gDownloadsEnded, downloadsStarted_) << "a replacement download did not end";
    // Reset only after the wait. An end that came in later would be counted for the next start-up,
    // and its wait would finish too early.
    gDownloadsEnded = 0;
    downloadsStarted_ = 0;
    // Empties the queue after the wait, so that work left over from one start-up does not run
    // during the next.
    MainThreadQueue::Drain();
    frontEnd_.ClearCalls();
    gGenerator = GeneratorScript{};
    for (const char*& slot : gStartupOptions) slot = nullptr;
    gLocalizedStrings.Clear();
    gProductSymbols.Clear();
    gPageStrings.Clear();
    gScriptSymbols.Clear();
    gInstallDestination.clear();
    gBootstrapPath.clear();
    gInstallerFolder.clear();
    ForgetPatchSupportAnswers();
    RegistryScratchHome::Wipe();
  }

  std::string Bootstrap() const { return root_ / "Patch"; }
  // Only the folder around the bundle is made in SetUp. The bundle's path is handed to start-up
  // even when nothing exists there.
  std::string Bundle() const { return Bootstrap() + "/Installer.app"; }
  std::string BesideBundle() const { return Bootstrap() + "/dkh-patch.VRK"; }

  // A signed archive at path (its folders made) with the entries and the untouched file.
  static void PlaceArchive(const std::string& path, const std::vector<Entry>& entries, bool sign = true) {
    // Everything before the last slash, so the path must contain one.
    const std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_TRUE(TestFiles::MakeDirectories(folder));
    VFileArchiveHandle archive = VrkWriterTest::CreateOnDisk(path);
    ASSERT_NE(archive, nullptr) << path;
    for (const Entry& entry : entries) {
      const std::vector<u8> bytes(entry.content.begin(), entry.content.end());
      // Compressed, unlike the marker file below, whose bytes must stay readable in the archive
      // file.
      EXPECT_TRUE(VrkWriterTest::WriteFile(archive, entry.name.c_str(), bytes, VFILE_BLOCK_COMPRESSED)) << entry.name;
    }
    const std::string marker = kUntouchedMarker;
    EXPECT_TRUE(VrkWriterTest::WriteFile(archive, "InstallCD\\Untouched.bin",
                                         std::vector<u8>(marker.begin(), marker.end()), 0));
    // The archive is closed before it is signed, because the signature has to cover the finished
    // file.
    ASSERT_TRUE(VFileCloseArchive(archive));
    // Over the archive and the text that patch signatures cover, as a real patch is signed.
    if (sign) {
      ASSERT_TRUE(SignArchiveWithTestKey(path, PatchSignedText()));
    }
  }

  // Changes one byte that the signature covers.
  static void Tamper(const std::string& path) {
    std::string bytes = TestFiles::Read(path);
    const size_t at = bytes.find(kUntouchedMarker);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit, which turns the marker's first letter from 'b' (0x62) into 'B' (0x42). The
    // length and the rest of the file stay the same, so the archive still opens and only its
    // signature no longer fits.
    bytes[at] ^= 0x20;
    ASSERT_TRUE(TestFiles::Write(path, bytes));
  }

  // generator null: the patch support's own.
  StartupResult Run(std::vector<std::string> arguments = {}, const std::string& startFolder = "",
                    InstallScriptGenerator generator = ScriptedGenerator) {
    // The parser takes the first argument for the program's name, so tests list only the options
    // themselves.
    arguments.insert(arguments.begin(), "Installer");
    StartupInputs inputs;
    inputs.arguments = std::move(arguments);
    inputs.runningBundle = Bundle();
    // Without a start folder of its own, a run starts in root_, and relative paths in its options
    // are taken from there.
    inputs.startFolder = startFolder.empty() ? root_.Path() : startFolder;
    // Lets Forget learn when the download of this run has ended.
    inputs.downloadDone = CountDownloadEnd;
    inputs.generateScript = generator;
    StartupResult result = InitializeInstaller(inputs);
    // The download starts once the single instance is settled and start-up goes on.
    if (result.registration != nullptr &&
        (result.outcome == StartupOutcome::kReady || result.outcome == StartupOutcome::kFailed))
      ++downloadsStarted_;
    // Checked after each run, whatever its outcome, so the paths that fail must close the archive
    // too.
    EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr) << "start-up left an archive open";
    return result;
  }

  std::vector<ScriptedFrontEnd::Call> MessageWindows() const {
    std::vector<ScriptedFrontEnd::Call> windows;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls())
      if (call.kind == ScriptedFrontEnd::Kind::kMessageWindow) windows.push_back(call);
    return windows;
  }

  void ExpectWindows(const std::vector<Window>& expected, const std::string& what) const {
    const std::vector<ScriptedFrontEnd::Call> windows = MessageWindows();
    // Ends the comparison here, since the loop below reads expected by the same index.
    ASSERT_EQ(windows.size(), expected.size()) << what;
    for (size_t i = 0; i < windows.size(); ++i) {
      // A text that was passed as null shows up as "(null)" and so differs from an empty one.
      EXPECT_EQ(windows[i].arguments[0].value_or("(null)"), expected[i].message) << what;
      EXPECT_EQ(windows[i].arguments[1].value_or("(null)"), expected[i].button) << what;
      EXPECT_FALSE(windows[i].arguments[2].has_value()) << what << ": one button";
      ASSERT_EQ(windows[i].results.size(), expected[i].results.size()) << what;
      for (size_t r = 0; r < expected[i].results.size(); ++r) {
        EXPECT_EQ(windows[i].results[r].severity, expected[i].results[r].severity) << what << ", result " << r;
        if (!expected[i].results[r].message.empty()) {
          EXPECT_EQ(windows[i].results[r].message, expected[i].results[r].message) << what << ", result " << r;
        } else {
          // An expected result without text leaves the wording open, but the window must still
          // give some reason.
          EXPECT_FALSE(windows[i].results[r].message.empty()) << what << ", result " << r << " says why";
        }
      }
    }
  }

  TempDir root_;
  ScriptedFrontEnd frontEnd_;
  int downloadsStarted_ = 0;
};

TEST_F(StartupTest, AWholeStartUpLeavesTheStateTheEngineNeeds) {
  PlaceArchive(BesideBundle(),
               With(InstallerData(), "InstallCD\\Unpack\\ProductData.xml",
                    Table("product_data", std::string("ProductName\t") + kProductName +
                                              "\nProductLocaleCode\tenGB\n"
                                              "OriginalInstallPathRegistryKey\tDuskhaven Original/OriginalPath\n")));
  // The file is empty; that it exists is enough to set gMfilFilePresent.
  ASSERT_TRUE(TestFiles::Write(Bootstrap() + "/DkH.mfil", ""));
  const std::string original = root_ / "Original";
  ASSERT_TRUE(TestFiles::MakeDirectories(original));
  // The product table names this value as "Duskhaven Original/OriginalPath": the part before the
  // slash is the key, the part after it the value's name.
  ASSERT_TRUE(VRegSaveString("Duskhaven Original", "OriginalPath", kVRegRootLocalMachine, original.c_str()));
  const StartupResult started = Run();

  ASSERT_EQ(started.outcome, StartupOutcome::kReady);
  ExpectWindows({}, "a start-up without faults");
  EXPECT_NE(started.registration, nullptr);
  // The same folder is kept in two forms, both with a separator at the end: gInstallerFolder as a
  // POSIX path and gBootstrapPath as an internal one.
  EXPECT_EQ(gInstallerFolder, Bootstrap() + "/");
  EXPECT_EQ(gBootstrapPath, ToInternalPath(Bootstrap() + "/"));
  EXPECT_TRUE(gMfilFilePresent);
  EXPECT_EQ(gScriptSymbols.Substitute("{InternalArchive}"), ToInternalPath(BesideBundle()));
  EXPECT_EQ(gScriptSymbols.Substitute("{ProductLocaleCode}"), "enGB");
  // The registry value was saved without a slash at its end; the symbol has one and is in internal
  // form.
  EXPECT_EQ(gScriptSymbols.Substitute("{OriginalInstallPath}"), ToInternalPath(original + "/"));
  // The two old archive symbols still expand, but to a notice and not to a path.
  EXPECT_EQ(gScriptSymbols.Substitute("{BootstrapArchive}"),
            "<bootstrap archive is deprecated -- use internal archive>");
  EXPECT_EQ(gScriptSymbols.Substitute("{SiblingArchive}"), "<sibling archive is deprecated -- use internal archive>");
  EXPECT_EQ(gLocalizedStrings.Substitute("{OK}"), "Okay");
  EXPECT_EQ(gProductSymbols.Substitute("{ProductName}"), kProductName);
  EXPECT_EQ(gGenerator.calls, 1);
  EXPECT_TRUE(gGenerator.archiveOpen) << "the script is generated from the open internal archive";
  EXPECT_EQ(gGenerator.signature, PatchSignature::kVerified);
  EXPECT_EQ(GetInstallDestination(), kFoundDestination);
  // The file lies directly in the temporary folder: the "InstallCD\Unpack\" part of its name in
  // the archive is dropped.
  const std::string extracted = ToPosixPath(GetTemporaryDataFolder().path) + "Readme.txt";
  EXPECT_EQ(TestFiles::Read(extracted), "read me");
  // The engine opens the archive again, from "/".
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  EXPECT_STREQ(folder, "/");
}

// One start-up: what lies beside the bundle, the options, what the script generation answers, and
// the outcome and windows that must follow. entries, sign and tamper have no effect when archive
// is false.
struct StepCase {
  const char* what;
  // The archive's entries, or none at all.
  bool archive;
  std::vector<Entry> entries;
  bool sign;
  bool tamper;
  std::vector<std::string> arguments;
  Result generation;
  StartupOutcome outcome;
  // "{archive}" in a text stands for the archive's path.
  std::vector<Window> windows;
};

// The first two texts are built in and used until the message table is loaded; kLocalizedUnable
// comes from kLocalization. Each row's text therefore also shows how far start-up got.
constexpr const char* kUnableToStartUp = "Quorvane Updater was unable to start up.";
constexpr const char* kStartingWithProblems = "Quorvane Updater found problems while starting up.";
constexpr const char* kLocalizedUnable = "The updater could not start.";
constexpr const char* kUnverified =
    "The patch file \"{archive}\" has no valid signature: it is damaged or has been altered. Try downloading it "
    "again.";

TEST_F(StartupTest, EachStepThatFailsShowsWhyAndStopsAboveWarning) {
  // An error whose wording is left open, for reasons that come from lower layers.
  const Result kAny(Result::ERROR, "");
  // The rows follow the order of the steps: finding the archive, its signature, the message table,
  // the product table, unpacking, the page table and the script. A missing product table already
  // gives the localized text with "Okay", because the message table was read before it. A warning
  // shows a window too, but start-up still ends as kReady.
  const std::vector<StepCase> cases = {
      {"no archive at any of the places", false, {}, true, false, {}, {}, StartupOutcome::kFailed,
       {{kUnableToStartUp, "&OK", {Result(Result::ERROR, "There is no patch file to apply.")}}}},
      {"an archive changed after it was signed", true, InstallerData(), true, true, {}, {}, StartupOutcome::kFailed,
       {{kUnableToStartUp, "&OK", {Result(Result::ERROR, kUnverified)}}}},
      {"an archive without a signature", true, InstallerData(), false, false, {}, {}, StartupOutcome::kFailed,
       {{kUnableToStartUp, "&OK", {Result(Result::ERROR, kUnverified)}}}},
      {"a changed archive used as the weak check allows", true, InstallerData(), true, true,
       {"--weaksignaturecheck=1"}, {}, StartupOutcome::kReady,
       {{kStartingWithProblems,
         "&OK",
         {Result(Result::WARNING, "The patch file \"{archive}\" has no valid signature; it is used all the same, as "
                                  "the option \"--weaksignaturecheck\" asks.")}}}},
      {"no message table", true, Without(InstallerData(), "InstallCD\\Unpack\\Localization.xml"), true, false, {}, {},
       StartupOutcome::kFailed,
       {{kUnableToStartUp, "&OK", {Result(Result::ERROR, "The file \"Localization.xml\" could not be loaded."), kAny}}}},
      {"a message table that is no XML", true,
       With(InstallerData(), "InstallCD\\Unpack\\Localization.xml", "<localization>\nOK\tOkay\n"), true, false, {}, {},
       StartupOutcome::kFailed,
       {{kUnableToStartUp, "&OK", {Result(Result::ERROR, "The file \"Localization.xml\" could not be loaded."), kAny}}}},
      {"no product table", true, Without(InstallerData(), "InstallCD\\Unpack\\ProductData.xml"), true, false, {}, {},
       StartupOutcome::kFailed,
       {{kLocalizedUnable, "Okay", {Result(Result::MESSAGE, "Error reading ProductData.xml."), kAny}}}},
      {"installer data that would leave the temporary folder", true,
       With(InstallerData(), "InstallCD\\Unpack\\..\\..\\escaped.txt", "out"), true, false, {}, {},
       StartupOutcome::kFailed,
       {{kLocalizedUnable, "Okay", {Result(Result::MESSAGE, "Could not create the folder <temporary data>."), kAny}}}},
      {"a page table that is no XML", true,
       With(InstallerData(), "InstallCD\\Unpack\\PageLocalization.xml", "<localization>"), true, false, {}, {},
       StartupOutcome::kFailed, {{kLocalizedUnable, "Okay", {kAny}}}},
      {"no page table, which is optional", true, InstallerData(), true, false, {}, {}, StartupOutcome::kReady, {}},
      {"a script generation that fails", true, InstallerData(), true, false, {},
       Result(Result::ERROR, "no game to patch"), StartupOutcome::kFailed,
       {{kLocalizedUnable, "Okay", {Result(Result::ERROR, "no game to patch")}}}},
      {"a script generation with a warning", true, InstallerData(), true, false, {},
       Result(Result::WARNING, "an odd game"), StartupOutcome::kReady,
       {{kLocalizedUnable, "Okay", {Result(Result::WARNING, "an odd game")}}}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    std::error_code ignored;
    // An archive left by the row before would be found again, so the whole folder is removed.
    std::filesystem::remove_all(Bootstrap(), ignored);
    std::vector<Window> windows = c.windows;
    if (c.archive) {
      PlaceArchive(BesideBundle(), c.entries, c.sign);
      // Done after signing, so the signature belongs to the bytes as they were before the change.
      if (c.tamper) Tamper(BesideBundle());
      // The archive's path is known only at run time, so it is put into a copy of the row's
      // windows. Rows without an archive have no place for it.
      for (Window& window : windows)
        for (Result& result : window.results)
          if (const size_t at = result.message.find("{archive}"); at != std::string::npos)
            result.message.replace(at, std::string("{archive}").size(), BesideBundle());
    }
    // After Forget, which would reset it, and before Run, which uses it.
    gGenerator.answer = c.generation;
    const StartupResult started = Run(c.arguments);
    EXPECT_EQ(started.outcome, c.outcome);
    ExpectWindows(windows, c.what);
    if (c.outcome == StartupOutcome::kReady) {
      EXPECT_EQ(gGenerator.calls, 1);
      // With the weak check a changed archive is used, but the generator must still be told that
      // it is unverified.
      EXPECT_EQ(gGenerator.signature, c.tamper ? PatchSignature::kUnverified : PatchSignature::kVerified);
    } else if (c.tamper || !c.sign) {
      // An empty message table shows that the signature is checked before the tables are loaded
      // from the archive.
      EXPECT_EQ(gLocalizedStrings.Count(), 0u) << "nothing of a refused archive is read";
    }
  }
}

TEST_F(StartupTest, TheInternalArchiveIsTheFirstCandidateThatOpens) {
  // The four places in the order they are tried. The launcher program comes first, since an
  // archive can be part of that file itself.
  const std::string launcher = Bundle() + "/Contents/MacOSClassic/InstallerLauncher";
  const std::string standalone = Bundle() + "/Contents/Resources/standalone.VRK";
  const std::string patch = Bootstrap() + "/dkh-patch.VRK";
  const std::string final = Bootstrap() + "/dkh-final.VRK";
  const std::string bootstrap = ToInternalPath(Bootstrap() + "/");
  // Beside the bundle the places are written from the bootstrap path, in internal form.
  EXPECT_EQ(InternalArchiveCandidates(Bundle(), bootstrap),
            (std::vector<std::string>{launcher, standalone, bootstrap + "dkh-patch.VRK", bootstrap + "dkh-final.VRK"}));

  struct Case {
    const char* what;
    std::vector<std::string> archives;
    // A file to put at one of the places that exists but cannot be opened as an archive. The
    // search must pass over it and go on, not stop with an error.
    std::string notAnArchive;
    std::string expected;
  };
  const Case cases[] = {
      {"all four places", {launcher, standalone, patch, final}, "", launcher},
      {"all but the launcher", {standalone, patch, final}, "", standalone},
      {"both beside the bundle", {patch, final}, "", bootstrap + "dkh-patch.VRK"},
      {"only the final archive", {final}, "", bootstrap + "dkh-final.VRK"},
      {"a launcher that holds no archive", {standalone, final}, launcher, standalone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    std::error_code ignored;
    std::filesystem::remove_all(Bootstrap(), ignored);
    // Each of these archives alone would let start-up succeed, so the outcome does not tell which
    // was taken; the InternalArchive symbol does.
    for (const std::string& path : c.archives) PlaceArchive(path, InstallerData());
    if (!c.notAnArchive.empty()) {
      ASSERT_TRUE(TestFiles::MakeDirectories(c.notAnArchive.substr(0, c.notAnArchive.rfind('/'))));
      ASSERT_TRUE(TestFiles::Write(c.notAnArchive, "#!/bin/sh\nexit 0\n"));
    }
    EXPECT_EQ(Run().outcome, StartupOutcome::kReady);
    // Shows the form in which the place was written: the two inside the bundle as POSIX paths, the
    // two beside it as internal ones.
    EXPECT_EQ(gScriptSymbols.Substitute("{InternalArchive}"), c.expected);
  }
}

TEST_F(StartupTest, ThePathOptionNamesTheBundleToApply) {
  const std::string other = root_ / "Other/Installer.app";
  struct Case {
    const char* what;
    std::string archive;
    std::string expected;
  };
  const Case cases[] = {
      {"inside the other bundle", other + "/Contents/Resources/standalone.VRK",
       other + "/Contents/Resources/standalone.VRK"},
      {"beside the other bundle", root_ / "Other/dkh-final.VRK", ToInternalPath(root_ / "Other/dkh-final.VRK")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    std::error_code ignored;
    // The first row's standalone.VRK is tried before dkh-final.VRK and would win in the second row
    // if it were left there.
    std::filesystem::remove_all(root_ / "Other", ignored);
    // The running bundle's own places hold an archive too, which must not be taken.
    PlaceArchive(BesideBundle(), InstallerData());
    PlaceArchive(c.archive, InstallerData());
    // Relative to the folder the program was started in.
    ASSERT_EQ(Run({"--path=Other/Installer.app"}, root_.Path()).outcome, StartupOutcome::kReady);
    EXPECT_EQ(gScriptSymbols.Substitute("{InternalArchive}"), c.expected);
    // The bootstrap path moves to the folder of the named bundle, while gInstallerFolder stays
    // with the bundle that is running.
    EXPECT_EQ(gBootstrapPath, ToInternalPath(root_ / "Other/"));
    EXPECT_EQ(gInstallerFolder, Bootstrap() + "/");
  }
}

TEST_F(StartupTest, TheDestinationOptionReplacesTheFoundDestination) {
  PlaceArchive(BesideBundle(), InstallerData());
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // A backslash is added at the end unless one is there, and the other separators stay as typed:
  // "/games/Dusk" becomes "/games/Dusk\". A relative path is joined to the start folder, which is
  // root_ here. An empty value counts as no destination, so the found one stays.
  const Case cases[] = {
      {{}, kFoundDestination},
      {{"--destination=/games/Dusk"}, "/games/Dusk\\"},
      {{"--destination=\\games\\Dusk\\"}, "\\games\\Dusk\\"},
      {{"--destination", "\\games\\Dusk"}, "\\games\\Dusk\\"},
      {{"--destination=Games\\Dusk"}, ToInternalPath(root_ / "Games\\Dusk\\")},
      {{"--destination="}, kFoundDestination},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    // Resets the global state only; the archive placed above serves each row.
    Forget();
    ASSERT_EQ(Run(c.arguments).outcome, StartupOutcome::kReady) << what;
    EXPECT_EQ(GetInstallDestination(), c.expected) << what;
  }
}

TEST_F(StartupTest, CommandLineFaultsGoToTheMessageLogAndStartUpGoesOn) {
  PlaceArchive(BesideBundle(), InstallerData());
  // The log is named relative to the start folder and written after "/" became the
  // working folder.
  const std::string start = root_ / "start";
  ASSERT_TRUE(TestFiles::MakeDirectories(start));
  // With --errors the message window goes to the log file and does not appear. The option
  // --nondestructive alone does not do this, as the damaged-locale test shows, where windows still
  // open.
  const StartupResult started = Run({"--bogus", "--errors=messages.log", "--nondestructive"}, start);

  EXPECT_EQ(started.outcome, StartupOutcome::kReady);
  ExpectWindows({}, "an unattended run");
  // The option already holds the absolute path. A relative one would point below "/" by the time
  // the log is written.
  EXPECT_STREQ(GetStartupOption(StartupOption::kErrors), (start + "/messages.log").c_str());
  EXPECT_STREQ(GetStartupOption(StartupOption::kNondestructive), "1");
  const std::string log = TestFiles::Read(start + "/messages.log");
  EXPECT_NE(log.find("WARNING: The command-line option \"--bogus\" is unknown; it was ignored.\r\n"), std::string::npos)
      << log;
  // The lines end in CR LF, and the button follows the last warning directly. It reads "&OK" and
  // not "Okay" because command-line faults are shown before the message table is loaded.
  EXPECT_NE(log.find("WARNING: The command-line option \"--nondestructive\" has no value; it was taken as "
                     "\"--nondestructive=1\".\r\nCLICKED: &OK\r\n"),
            std::string::npos)
      << log;
}

TEST_F(StartupTest, ADamagedExpansionLocaleIsRemovedOrOnlyReported) {
  PlaceArchive(BesideBundle(), InstallerData());
  // A locale counts as damaged when expansion.VRK is present but the locale's folder lacks its own
  // expansion-locale archive. The file in Inner does not make up for that.
  const std::string damaged = Bootstrap() + "/Data/ruRU";
  struct Case {
    std::vector<std::string> arguments;
    bool removed;
    std::vector<Result> results;
  };
  // Both runs report the damage as a warning, so start-up goes on. The non-destructive one adds a
  // message that names the folder it leaves alone.
  const Case cases[] = {
      {{}, true, {Result(Result::WARNING, "The ruRU expansion data were damaged.")}},
      {{"--nondestructive=1"},
       false,
       {Result(Result::WARNING, "The ruRU expansion data were damaged."),
        Result(Result::MESSAGE, "Non-destructive mode: the folder " + damaged +
                                    " is left as it is. The repair would remove it with everything in it.")}},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.empty() ? "a normal run" : "a non-destructive run";
    Forget();
    // Made again for each row, because the first run is expected to delete it.
    ASSERT_TRUE(TestFiles::MakeDirectories(damaged + "/Inner"));
    ASSERT_TRUE(TestFiles::Write(Bootstrap() + "/Data/expansion.VRK", ""));
    ASSERT_TRUE(TestFiles::Write(damaged + "/Inner/left-over.VRK", "broken"));
    // A locale with its archive is whole.
    ASSERT_TRUE(TestFiles::MakeDirectories(Bootstrap() + "/Data/esMX"));
    // An empty file is enough here, so it is the archive's presence that makes the locale whole.
    ASSERT_TRUE(TestFiles::Write(Bootstrap() + "/Data/esMX/expansion-locale-esMX.VRK", ""));

    EXPECT_EQ(Run(c.arguments).outcome, StartupOutcome::kReady) << what;
    // The message table has no entry for this title, so it appears untranslated, while the button
    // already has its text from the table.
    ExpectWindows({{"Expansion Data Corrupted", "Okay", c.results}}, what);
    EXPECT_EQ(TestFiles::Exists(damaged), !c.removed) << what;
    EXPECT_TRUE(TestFiles::Exists(Bootstrap() + "/Data/esMX/expansion-locale-esMX.VRK")) << what;
    EXPECT_EQ(gGenerator.calls, 1) << what << ": the install still starts";
  }
}

// A plain int is enough, because the request is handled on this thread when the loop below drains
// the main-thread queue.
int CountComeToFront(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

TEST_F(StartupTest, ASecondStartAsksTheFirstToComeToFrontAndEndsSilently) {
  PlaceArchive(BesideBundle(), InstallerData());
  // Set before TryBecomeFirst, because the lock's name is made from it. The second start reads the
  // same name from its archive; with another name it would find no running instance.
  gProductSymbols.AddSymbol("ProductName", kProductName);
  SingleInstance first;
  int requests = 0;
  ASSERT_EQ(first.TryBecomeFirst(CountComeToFront, &requests), SingleInstance::Start::kFirst) << first.Problem();

  const StartupResult second = Run();
  EXPECT_EQ(second.outcome, StartupOutcome::kAnotherInstanceRuns);
  // Without a registration Run counts no download, so Forget has none to wait for.
  EXPECT_EQ(second.registration, nullptr);
  ExpectWindows({}, "a second start");
  EXPECT_EQ(gGenerator.calls, 0);
  // The request arrives through the main-thread queue, which nothing else empties in this test.
  // The loop gives up after ten seconds, and the count below then fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (requests == 0 && std::chrono::steady_clock::now() < deadline) {
    MainThreadQueue::WaitForWork(20);
    MainThreadQueue::Drain();
  }
  EXPECT_EQ(requests, 1);
}

TEST_F(StartupTest, AStoredReplacementTakesOverWithTheRunsOptionsMadeAbsolute) {
  // Names the folder of stored replacements. The archive's product table must carry the same type,
  // or start-up would look in another folder.
  constexpr char kProductType[] = "StartupTestProduct";
  PlaceArchive(BesideBundle(),
               With(InstallerData(), "InstallCD\\Unpack\\ProductData.xml",
                    Table("product_data", std::string("ProductName\t") + kProductName + "\nProductType\t" +
                                              kProductType + "\n")));
  ASSERT_TRUE(WriteReplacementBundle(Bundle(), "1.0.0.0"));
  const std::string store = GetReplacementsFolder(kProductType);
  ASSERT_FALSE(store.empty());
  const std::string stored = store + "/2.0.0.0/Installer.app";
  ASSERT_TRUE(WriteReplacementBundle(stored, "2.0.0.0"));
  ScopedEnvironment environment;
  const std::string record = root_ / "record.txt";
  // The started replacement inherits this variable and writes its own path and arguments to the
  // file it names.
  environment.Set(kRecordVariable, record);

  const StartupResult started = Run({"--conditions=A,B", "--errors=messages.log"}, root_.Path());
  EXPECT_EQ(started.outcome, StartupOutcome::kReplacementLaunched);
  EXPECT_EQ(gGenerator.calls, 0);
  // The replacement runs as its own process, so the record has to be waited for. --errors arrives
  // as an absolute path. --path was not given but is added with the running bundle, so the
  // replacement applies the same patch; --conditions is passed on unchanged.
  EXPECT_EQ(WaitForRecord(record), stored + "/Contents/MacOS/Installer\n--conditions=A,B\n--errors=" +
                                       (root_ / "messages.log") + "\n--path=" + Bundle() + "\n");
}

TEST_F(StartupTest, WithoutAnInstalledGameThePatchSupportStopsStartUp) {
  PlaceArchive(BesideBundle(), InstallerData());
  // A null generator selects the patch support's own, which finds no installed game in the wiped
  // registry and the test's folder.
  const StartupResult started = Run({}, "", nullptr);

  EXPECT_EQ(started.outcome, StartupOutcome::kFailed);
  const std::vector<ScriptedFrontEnd::Call> windows = MessageWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].arguments[0].value_or(""), kLocalizedUnable);
  // Must hold before back() is called, which needs at least one result.
  ASSERT_FALSE(windows[0].results.empty());
  // The wording is left to the patch support; what counts is that the last result is an error, as
  // that stops start-up.
  EXPECT_EQ(windows[0].results.back().severity, Result::ERROR) << windows[0].results.back().message;
}

}  // namespace
