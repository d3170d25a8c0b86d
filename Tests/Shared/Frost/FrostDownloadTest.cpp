/*
 * Checks the two Frost downloads, one collecting the body in memory and one writing it to a file,
 * against the local HTTP server. Each test hands the download to Transport::PerformRequest, which
 * runs it on the calling thread, and then looks at the event the requester would wait on. That
 * event has to be signalled on success and on failure alike.
 */
#include "Shared/Frost/FrostDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace {

// The transport tests' server; it stalls this long on /stall, far longer than the
// waiting time under test.
constexpr int kStallSeconds = 8;
constexpr u32 kShortWaitMs = 1000;

// The server starts with the first call and is shared by the tests after it; each of them checks
// Valid before using it.
LocalHttpServer& Server() {
  static LocalHttpServer server("http-test-server.py", {"--lifetime", "110", "--stall", std::to_string(kStallSeconds)});
  return server;
}

TEST(FrostMemoryDownload, CollectsTheBodyAndSignals) {
  ASSERT_TRUE(Server().Valid());
  struct Case {
    const char* path;
    i32 httpStatus;
    const char* body;
  };
  const Case cases[] = {
      {"/final", 200, "final"},
      {"/status/204", 204, ""},
      {"/status/404", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    REvent done;
    const std::string url = Server().Url(c.path);
    FrostMemoryDownload download(url.c_str(), &done, 5000);
    Transport::PerformRequest(url.c_str(), &download);
    // A waiting time of zero only asks whether the event is set already, so the signal must have
    // come before PerformRequest returned.
    EXPECT_NE(done.WaitTimeout(0), nullptr);
    EXPECT_EQ(download.HttpStatus(), c.httpStatus);
    EXPECT_EQ(download.Body(), c.body);
  }
}

// The request runs on the caller's thread, so the requester's waiting time has to bound
// the request itself.
void ExpectBoundedBy(DownloadCallback& download, REvent& done, const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Transport::PerformRequest(url.c_str(), &download));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Six seconds is well above the one-second waiting time and still below the eight-second stall,
  // so only the download's own limit can pass. The event is checked too, because a requester would
  // otherwise go on waiting after a failure.
  EXPECT_LT(waited, std::chrono::seconds(kStallSeconds - 2));
  EXPECT_NE(done.WaitTimeout(0), nullptr);
}

TEST(FrostMemoryDownload, WaitingTimeBoundsASilentService) {
  ASSERT_TRUE(Server().Valid());
  REvent done;
  const std::string url = Server().Url("/stall");
  FrostMemoryDownload download(url.c_str(), &done, kShortWaitMs);
  ExpectBoundedBy(download, done, url);
  EXPECT_EQ(download.Body(), "");
}

TEST(FrostFileDownload, WaitingTimeBoundsASilentService) {
  ASSERT_TRUE(Server().Valid());
  TempDir dir;
  const std::string target = dir / "stalled.bin";
  REvent done;
  const std::string url = Server().Url("/stall");
  FrostFileDownload download(url.c_str(), target.c_str(), &done, kShortWaitMs);
  ExpectBoundedBy(download, done, url);
}

TEST(FrostFileDownload, WritesTheBodyIntoTheTarget) {
  ASSERT_TRUE(Server().Valid());
  TempDir dir;
  const std::string target = dir / "big.bin";
  // The target exists beforehand, so the exact comparison below also shows that nothing of the old
  // content survives.
  ASSERT_TRUE(TestFiles::Write(target, "an older, longer file that the download replaces entirely"));
  REvent done;
  const std::string url = Server().Url("/big");
  FrostFileDownload download(url.c_str(), target.c_str(), &done, 300000);
  EXPECT_TRUE(Transport::PerformRequest(url.c_str(), &download));
  EXPECT_NE(done.WaitTimeout(0), nullptr);
  std::string expected;
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
  EXPECT_EQ(TestFiles::Read(target), expected);
  EXPECT_EQ(download.ContentLength(), static_cast<i64>(expected.size()));
  EXPECT_EQ(download.HttpStatus(), 200);
}

TEST(FrostFileDownload, NoBodyNoFile) {
  ASSERT_TRUE(Server().Valid());
  TempDir dir;
  struct Case {
    const char* path;
    std::string target;
    bool performed;
  };
  // In the first row the server refuses the file, in the second there is a body but no target name
  // to write it to. Both return false and still signal the event.
  const Case cases[] = {
      {"/status/404", dir / "missing.bin", false},
      {"/final", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    REvent done;
    const std::string url = Server().Url(c.path);
    FrostFileDownload download(url.c_str(), c.target.c_str(), &done, 300000);
    EXPECT_EQ(Transport::PerformRequest(url.c_str(), &download), c.performed);
    EXPECT_NE(done.WaitTimeout(0), nullptr);
  }
  // The folder must stay empty: a failed download may not leave even an empty file behind.
  EXPECT_EQ(TestFiles::ListNames(dir.Path()), "");
}

}  // namespace
