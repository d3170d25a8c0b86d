// The self-update as start-up runs it: settings from the product table, the question to
// the service asked once per process, and the download on a thread of its own. Its own
// program, so that the process-wide answer is this test's alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/ProductSymbolTable.h"
#include "app/SelfUpdate.h"
#include "Support/ArchiveSigning.h"
#include "Support/GameTree.h"
#include "Support/LocalHttpServer.h"
#include "Support/ReplacementInstallers.h"
#include "Support/ScopedEnvironment.h"
#include "System/Thread/Event.h"

namespace {

constexpr u32 kDownloadLimitMs = 60000;

struct Outcome {
  REvent finished;
  std::atomic<int> calls{0};
  bool stored = false;
};

void OnDownloadDone(bool stored, void* context) {
  Outcome* outcome = static_cast<Outcome*>(context);
  outcome->stored = stored;
  ++outcome->calls;
  outcome->finished.Signal();
}

TEST(SelfUpdateThread, DownloadsOnItsOwnThreadAndAsksTheServiceOnce) {
  GameTree root;
  ASSERT_TRUE(root.AddFolder("data"));
  ASSERT_TRUE(root.AddArchive("www/replacement.vrk", ReplacementArchiveFiles("1.5.0.0")));
  ASSERT_TRUE(SignArchiveWithTestKey(root.Path("www/replacement.vrk")));
  ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", root.Path("data"));
  LocalHttpServer server("file-test-server.py", {"--root", root.Path("www"), "--lifetime", "100"});
  ASSERT_TRUE(server.Valid());
  ASSERT_TRUE(root.AddFile("www/query.txt", server.Url("/replacement.vrk")));
  gProductSymbols.AddSymbol("ProductType", "Duskhaven");
  gProductSymbols.AddSymbol("ReplacementInstallerURL", server.Url("/query.txt?product=%s&build=%d&os=%s").c_str());

  Outcome outcome;
  ASSERT_TRUE(StartReplacementInstallerDownload(OnDownloadDone, &outcome));
  ASSERT_NE(outcome.finished.WaitTimeout(kDownloadLimitMs), nullptr);
  EXPECT_TRUE(outcome.stored);
  EXPECT_EQ(outcome.calls.load(), 1);
  EXPECT_EQ(TestFiles::ListNames(root.Path("data/Quorvane/InstallerReplacements/Duskhaven")), "1.5.0.0");

  // The answer is kept: asking again reaches no service.
  EXPECT_EQ(QueryReplacementInstallerURL(), server.Url("/replacement.vrk"));
  // Not a bundle, so the running installer's version is unknown: -1.
  EXPECT_EQ(TestFiles::Read(root.Path("www/requests.log")),
            "/query.txt?product=Duskhaven&build=-1&os=OSX\n/replacement.vrk\n");
  gProductSymbols.Clear();
}

}  // namespace
