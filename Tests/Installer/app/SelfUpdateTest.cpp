/*
 * Tests how an installer hands over to a replacement: it asks the service for an address,
 * downloads and verifies the archive found there, stores it in a folder named by its version, and
 * starts the newest stored bundle with the command line it was given. The fixture gives a test its
 * own data folder, a local server and settings that describe a running installer. Results are also
 * read back from disk: the server's request log, the names in the store, and a record written by
 * the program that was started. Argument building and address formatting are tested without a
 * server.
 */
#include "app/SelfUpdate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ReplacementStore.h"
#include "Support/ArchiveSigning.h"
#include "Support/ArgumentRecorder.h"
#include "Support/GameTree.h"
#include "Support/LocalHttpServer.h"
#include "Support/ReplacementInstallers.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "System/Path/Path.h"
#include "System/Process/Process.h"

namespace {

constexpr char kProductType[] = "Duskhaven";
constexpr char kRunningVersion[] = "1.2.3.4";

// A user's data folder, the product's service on 127.0.0.1 serving the files of a folder
// (Tools/file-test-server.py), and a running installer of version 1.2.3.4.
class SelfUpdate : public ::testing::Test {
 protected:
  // The server is started once its folder exists, and the settings come last because the address
  // template holds the server's own address. The %s, %d and %s in it take the product, the build
  // and the system, in that order.
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    ASSERT_TRUE(root_.AddFolder("data"));
    ASSERT_TRUE(root_.AddFolder("www"));
    ASSERT_TRUE(root_.AddFolder("running/Installer.app/Contents"));
    environment_.Set("XDG_DATA_HOME", root_.Path("data"));
    environment_.Set(kRecordVariable, Record());
    server_ = std::make_unique<LocalHttpServer>(
        "file-test-server.py", std::vector<std::string>{"--root", root_.Path("www"), "--lifetime", "100"});
    ASSERT_TRUE(server_->Valid());
    settings_.productType = kProductType;
    settings_.urlTemplate = server_->Url("/query.txt?product=%s&build=%d&os=%s");
    settings_.runningBundle = root_.Path("running/Installer.app");
    settings_.runningVersion = Version(kRunningVersion);
  }

  // Spells out the store's place instead of asking GetReplacementsFolder, so a change of layout
  // shows up as a failure.
  std::string Store(const std::string& relative = "") const {
    const std::string store = root_.Path("data/Quorvane/InstallerReplacements/") + kProductType;
    return relative.empty() ? store : store + "/" + relative;
  }
  std::string Record() const { return root_.Path("record.txt"); }
  std::string Requests() const { return TestFiles::Read(root_.Path("www/requests.log")); }

  // A replacement archive of that version served as name; changed after signing when
  // asked, so that its signature no longer holds.
  enum class Signing { kSigned, kUnsigned, kTampered };
  void Serve(const std::string& name, const std::string& version, Signing signing = Signing::kSigned) {
    const std::string path = root_.Path("www/" + name);
    ASSERT_TRUE(root_.AddArchive("www/" + name, ReplacementArchiveFiles(version)));
    if (signing != Signing::kUnsigned) {
      ASSERT_TRUE(SignArchiveWithTestKey(path));
    }
    // Flips the lowest bit of the middle byte and leaves the length as it was. It has to follow
    // the signing, since signing the changed bytes would make them valid again.
    if (signing == Signing::kTampered) {
      std::string bytes = TestFiles::Read(path);
      bytes[bytes.size() / 2] ^= 0x01;
      ASSERT_TRUE(TestFiles::Write(path, bytes));
    }
  }
  void Answer(const std::string& body) { ASSERT_TRUE(root_.AddFile("www/query.txt", body)); }

  GameTree root_;
  ScopedEnvironment environment_;
  std::unique_ptr<LocalHttpServer> server_;
  SelfUpdateSettings settings_;
};

TEST_F(SelfUpdate, StoresASignedReplacementAndHandsOverToIt) {
  Serve("replacement.vrk", "1.5.0.0");
  Answer(server_->Url("/replacement.vrk"));

  const std::string url = AskReplacementInstallerURL(settings_);
  EXPECT_EQ(url, server_->Url("/replacement.vrk"));
  EXPECT_EQ(Requests(), "/query.txt?product=Duskhaven&build=4&os=OSX\n");

  ASSERT_TRUE(StoreReplacementInstaller(url, settings_));
  // The version folder is the only name in the store, so the download and the unpacking left
  // nothing else beside it.
  EXPECT_EQ(TestFiles::ListNames(Store()), "1.5.0.0");
  EXPECT_EQ(TestFiles::ListNames(Store("1.5.0.0")), "Installer.app");
  const std::string bundle = Store("1.5.0.0/Installer.app");
  EXPECT_EQ(access((bundle + "/Contents/MacOS/Installer").c_str(), X_OK), 0);
  EXPECT_EQ(FindNewestReplacementInstaller(kProductType), bundle);
  // The archive's execute line was not carried out.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(TestFiles::Exists(Record()));

  // The first item is the program itself and is not handed on. The quotes are taken out and the
  // running bundle is added as --path, so the new process gets two arguments.
  ArgumentList commandLine;
  commandLine.Append("/somewhere/Installer.app/Contents/MacOS/Installer");
  commandLine.Append("--conditions=\"a,b\"");
  EXPECT_TRUE(LaunchReplacementInstaller(settings_, BuildRelaunchArguments(commandLine, settings_.runningBundle),
                                         nullptr));
  EXPECT_EQ(WaitForRecord(Record()), bundle + "/Contents/MacOS/Installer\n--conditions=a,b\n--path=" +
                                         settings_.runningBundle + "\n");
}

TEST_F(SelfUpdate, RefusedReplacementsLeaveTheStoreAsItWas) {
  ASSERT_TRUE(WriteReplacementBundle(Store("1.5.0.0/Installer.app"), "1.5.0.0"));
  struct Case {
    const char* name;
    const char* path;
    const char* version;
    Signing signing;
  };
  const Case cases[] = {
      {"changed after signing", "/tampered.vrk", "1.6.0.0", Signing::kTampered},
      {"not signed", "/unsigned.vrk", "1.6.0.0", Signing::kUnsigned},
      {"older than the running installer", "/older.vrk", "1.2.0.0", Signing::kSigned},
      {"cut short", "/cut/cut.vrk", "1.6.0.0", Signing::kSigned},
      {"stored already", "/again.vrk", "1.5.0.0", Signing::kSigned},
      {"not there", "/absent.vrk", nullptr, Signing::kSigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive is placed directly in the served folder under its bare name: for /cut/cut.vrk
    // that is www/cut.vrk, while the request still carries the cut/ part. A null version serves
    // nothing, so that request finds no file.
    if (c.version != nullptr) Serve(Path::GetFileName(c.path), c.version, c.signing);
    EXPECT_FALSE(StoreReplacementInstaller(server_->Url(c.path), settings_));
    EXPECT_EQ(TestFiles::ListNames(Store()), "1.5.0.0");
    EXPECT_EQ(TestFiles::ListNames(Store("1.5.0.0/Installer.app/Contents")), "Info.plist MacOS");
  }
  // A good one after all of them is taken, so each refusal above was its own.
  Serve("good.vrk", "1.6.0.0");
  EXPECT_TRUE(StoreReplacementInstaller(server_->Url("/good.vrk"), settings_));
  EXPECT_EQ(TestFiles::ListNames(Store()), "1.5.0.0 1.6.0.0");
}

TEST_F(SelfUpdate, NoAddressFromTheService) {
  struct Case {
    const char* name;
    std::string urlTemplate;
    const char* answer;
    const char* requests;
  };
  // These templates run the arguments together, so /nocontent?%s%d%s is requested as
  // /nocontent?Duskhaven4OSX. The last two cases expect an empty log: a template that does not fit
  // is refused before anything is sent.
  const Case cases[] = {
      {"an empty answer", settings_.urlTemplate, "", "/query.txt?product=Duskhaven&build=4&os=OSX\n"},
      {"no content", server_->Url("/nocontent?%s%d%s"), "ignored", "/nocontent?Duskhaven4OSX\n"},
      {"not found", server_->Url("/absent.txt?%s%d%s"), "ignored", "/absent.txt?Duskhaven4OSX\n"},
      {"a template with other conversions", server_->Url("/query.txt?%s%s%s"), "ignored", ""},
      {"no template", "", "ignored", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.answer);
    ASSERT_TRUE(TestFiles::Write(root_.Path("www/requests.log"), ""));
    SelfUpdateSettings settings = settings_;
    settings.urlTemplate = c.urlTemplate;
    EXPECT_EQ(AskReplacementInstallerURL(settings), "");
    EXPECT_EQ(Requests(), c.requests);
  }
}

TEST_F(SelfUpdate, LaunchesAStoredReplacementNotOlderThanItselfAndNotItself) {
  const std::string stored = Store("1.2.3.4/Installer.app");
  ASSERT_TRUE(WriteReplacementBundle(stored, "1.2.3.4"));
  // The link has another path but leads to the stored bundle, so its case is refused only if links
  // are followed before the two bundles are compared.
  ASSERT_EQ(symlink(stored.c_str(), root_.Path("linked.app").c_str()), 0);
  struct Case {
    const char* name;
    const char* productType;
    const char* runningVersion;
    std::string runningBundle;
    bool launched;
  };
  const Case cases[] = {
      {"the same version", kProductType, "1.2.3.4", settings_.runningBundle, true},
      {"an unknown running version", kProductType, "", settings_.runningBundle, true},
      {"older than the running installer", kProductType, "1.2.3.5", settings_.runningBundle, false},
      {"the running bundle itself", kProductType, "1.2.3.4", stored, false},
      {"the running bundle through a link", kProductType, "1.2.3.4", root_.Path("linked.app"), false},
      {"an unknown running bundle", kProductType, "1.2.3.4", "", false},
      {"no product type", "", "1.2.3.4", settings_.runningBundle, false},
      {"another product", "Elsewhere", "1.2.3.4", settings_.runningBundle, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own record, so what a program started earlier writes late cannot pass for
    // the result of a later case.
    const std::string record = root_.Path("record-" + std::to_string(++n) + ".txt");
    environment_.Set(kRecordVariable, record);
    SelfUpdateSettings settings = settings_;
    settings.productType = c.productType;
    settings.runningVersion = Version(c.runningVersion);
    settings.runningBundle = c.runningBundle;
    EXPECT_EQ(LaunchReplacementInstaller(settings, "--conditions=x", nullptr), c.launched);
    if (c.launched) {
      EXPECT_EQ(WaitForRecord(record), stored + "/Contents/MacOS/Installer\n--conditions=x\n");
    }
  }
}

TEST_F(SelfUpdate, TheGreatestVersionFolderIsTaken) {
  for (const char* folder : {"1.2.3.4", "1.10.0.0", "1.2.x.4", "1.20.0"})
    ASSERT_TRUE(root_.AddFolder("data/Quorvane/InstallerReplacements/Duskhaven/" + std::string(folder) +
                                "/Installer.app"));
  // A link is no stored replacement, whatever its name.
  ASSERT_EQ(symlink(Store("1.2.3.4").c_str(), Store("9.0.0.0").c_str()), 0);
  EXPECT_EQ(FindNewestReplacementInstaller(kProductType), Store("1.10.0.0/Installer.app"));

  // The greatest version decides even when its folder lacks the bundle.
  ASSERT_TRUE(root_.AddFolder("data/Quorvane/InstallerReplacements/Duskhaven/2.0.0.0"));
  EXPECT_EQ(FindNewestReplacementInstaller(kProductType), "");

  // The product type becomes a folder name, so an empty one, a parent reference or either
  // separator gives no folder at all.
  for (const char* type : {"", "..", "a/b", "a\\b"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(GetReplacementsFolder(type), "");
  }
  EXPECT_EQ(GetReplacementsFolder(kProductType), Store());
}

TEST(SelfUpdateArguments, RelaunchArgumentsKeepThePathOrAddTheBundle) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    std::string bundle;
    std::string relaunch;
  };
  // Arguments are joined by line breaks, which lets "/games/My Game" keep its blank without
  // quotes. The option name is matched in any case and as a whole: --PATH=/x/Other.app counts as a
  // path, while --pathway=1 does not and gets --path added. An unknown bundle adds nothing.
  const Case cases[] = {
      {"a path option in capitals", {"--PATH=/x/Other.app"}, "/r/Installer.app", "--PATH=/x/Other.app"},
      {"a path option with its value apart", {"--path", "/x/Other.app"}, "/r/Installer.app", "--path\n/x/Other.app"},
      {"only conditions", {"--conditions=a"}, "/r/Installer.app", "--conditions=a\n--path=/r/Installer.app"},
      {"double quotes", {"--destination=\"/games/My Game\""}, "/r/Installer.app",
       "--destination=/games/My Game\n--path=/r/Installer.app"},
      {"no arguments", {}, "/r/Installer.app", "--path=/r/Installer.app"},
      {"an unknown bundle", {"--conditions=a"}, "", "--conditions=a"},
      {"a longer option is not the path", {"--pathway=1"}, "/r/Installer.app", "--pathway=1\n--path=/r/Installer.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArgumentList commandLine;
    commandLine.Append("/r/Installer.app/Contents/MacOS/Installer");
    for (const char* argument : c.arguments) commandLine.Append(argument);
    EXPECT_EQ(BuildRelaunchArguments(commandLine, c.bundle), c.relaunch);
  }
}

TEST(SelfUpdateQuery, TheTemplateTakesExactlyItsThreeArguments) {
  struct Case {
    const char* urlTemplate;
    const char* productType;
    const char* query;
  };
  // The template alone has 1034 characters and would have 1041 once filled in; the result is an
  // empty string, not a shortened address. The string must outlive the table, which keeps only a
  // pointer to its text.
  const std::string tooLong = "http://127.0.0.1/" + std::string(1010, 'a') + "?%s%d%s";
  // The product type is percent-encoded, so its & and # cannot start a new parameter or end the
  // query. Numbered conversions may change the order. A missing, extra or differently typed
  // conversion, %n, or a single % at the end gives an empty string, while %% becomes a literal
  // percent sign.
  const Case cases[] = {
      {"http://127.0.0.1/q?p=%s&b=%d&o=%s", "Duskhaven", "http://127.0.0.1/q?p=Duskhaven&b=4&o=OSX"},
      {"http://127.0.0.1/q?p=%s&b=%d&o=%s", "Dusk haven&b=9#",
       "http://127.0.0.1/q?p=Dusk%20haven%26b%3D9%23&b=4&o=OSX"},
      {"http://127.0.0.1/%3$s/%1$s?b=%2$d", "Duskhaven", "http://127.0.0.1/OSX/Duskhaven?b=4"},
      {"http://127.0.0.1/q?p=%s&b=%d", "Duskhaven", ""},
      {"http://127.0.0.1/q?p=%s&b=%s&o=%s", "Duskhaven", ""},
      {"http://127.0.0.1/q?p=%s&b=%ld&o=%s", "Duskhaven", ""},
      {"http://127.0.0.1/q?p=%s&b=%d&o=%s%n", "Duskhaven", ""},
      {"http://127.0.0.1/q?p=%s&b=%d&o=%s&x=%s", "Duskhaven", ""},
      {"http://127.0.0.1/q?p=%s&b=%d&o=%s&c=100%", "Duskhaven", ""},
      {"http://127.0.0.1/q?p=%s&b=%d&o=%s&c=100%%", "Duskhaven", "http://127.0.0.1/q?p=Duskhaven&b=4&o=OSX&c=100%"},
      {"", "Duskhaven", ""},
      {tooLong.c_str(), "Duskhaven", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urlTemplate);
    SelfUpdateSettings settings;
    settings.productType = c.productType;
    settings.urlTemplate = c.urlTemplate;
    settings.runningVersion = Version(kRunningVersion);
    EXPECT_EQ(FormatReplacementQueryURL(settings), c.query);
  }
}

}  // namespace
