/*
 * Runs Transport and DownloadRequest against a local python3 HTTP server and checks what a
 * listener is told, in which order and on which thread. A Recorder answers the transport's
 * questions and writes down its calls, and Perform makes the request and drains MainThreadQueue
 * for those delivered in the background. The TransportTest cases run once synchronously and once
 * in the background, where the returned value means different things. The server is one shared
 * object, so whoever uses it has to start it first and stop it afterwards. The text tests at the
 * end call the parsing and escaping functions directly, without a server.
 */
#include "Packages/transport/Transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Packages/transport/DownloadRequest.h"
#include "Packages/transport/TransportPrivate.h"
#include "System/Process/MainThreadQueue.h"

// POSIX leaves it to the program to declare this variable; the child gets the same environment
// through it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The test server stalls this long on /stall; every time-out under test is far shorter.
constexpr int kStallSeconds = 8;
constexpr u32 kShortTimeoutMs = 1000;

// The python3 test server on 127.0.0.1, for the whole test program.
class TestServer {
 public:
  // Starts the script with its standard output on a pipe and reads the port number from there. The
  // read blocks until the server has printed it, so once this returns true Url can be used.
  bool Start() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes to the pipe as its standard output and has no use for the reading end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/Tools/http-test-server.py";
    const std::string stall = std::to_string(kStallSeconds);
    const char* argv[] = {"python3", script.c_str(), "--max-requests", "200", "--lifetime", "110",
                          "--stall", stall.c_str(), nullptr};
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own writing end: while that is open, a child that died before
    // printing a port would give no end of file and the read below would wait forever.
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      return false;
    }
    // The stream takes over the descriptor, so fclose closes the pipe as well. A failed fdopen and
    // output that is no number both end as port 0, which is reported as failure.
    FILE* reader = fdopen(out[0], "r");
    if (reader == nullptr || std::fscanf(reader, "%d", &port_) != 1) port_ = 0;
    if (reader != nullptr) std::fclose(reader);
    return port_ > 0;
  }

  // Ends the child and reaps it, so no zombie stays behind. Resetting pid_ makes a second Stop do
  // nothing, and the same object can be started again, as several tests here do.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// Shared by the suites below, each of which starts and stops it for its own run.
TestServer server;

// A listener that records every call it gets, in order, and answers as configured.
class Recorder : public DownloadCallback {
 public:
  const char* ifModifiedSince = nullptr;
  bool wantsBody = true;
  u32 timeoutMs = kDefaultTimeoutMs;
  DownloadRange range{-1, -1};
  bool synchronous = false;
  const char* postData = nullptr;
  const char* contentType = nullptr;
  DownloadCookie cookie{nullptr, nullptr};
  bool acceptData = true;
  // Cancels after this many blocks; 0 never.
  u32 cancelAfterBlocks = 0;

  std::vector<std::string> calls;
  std::string body;
  u32 blocks = 0;
  int completions = 0;
  // Starts at a value no test expects, so a request that never completes is not taken for a
  // success.
  u32 status = 0xFFFFFFFF;
  bool offMainThread = false;

  const char* GetIfModifiedSince() override { return ifModifiedSince; }
  bool WantsBody() override { return wantsBody; }
  void OnLastModified(const char* text) override { Record("last-modified " + std::string(text)); }
  void OnContentLength(i64 length) override { Record("content-length " + std::to_string(length)); }
  void OnSuccessStatus() override { Record("success"); }
  void OnStatusCode(i32 code) override { Record("status " + std::to_string(code)); }
  u32 GetTimeoutMs() override { return timeoutMs; }
  DownloadRange GetRange() override { return range; }
  // Turns true once the set number of blocks has arrived and stays so; with the default of 0 the
  // request is never cancelled.
  bool IsCancelled() override { return cancelAfterBlocks != 0 && blocks >= cancelAfterBlocks; }
  bool IsSynchronous() override { return synchronous; }
  const char* GetPostData() override { return postData; }
  const char* GetContentType() override { return contentType; }
  DownloadCookie GetCookie() override { return cookie; }
  // Counts and keeps the block before answering, so a rejected block is still seen in blocks and
  // body. Blocks are left out of calls because their number depends on how the transfer happens to
  // be split, which would make the exact comparisons of calls unstable.
  bool OnData(const void* data, u32 length) override {
    CheckThread();
    ++blocks;
    body.append(static_cast<const char*>(data), length);
    return acceptData;
  }
  void OnComplete(u32 completed) override {
    Record("complete " + std::to_string(completed));
    ++completions;
    status = completed;
  }

  // The calls other than the body's blocks, in order.
  std::vector<std::string> Calls() const { return calls; }

 private:
  void Record(const std::string& call) {
    CheckThread();
    calls.push_back(call);
  }
  // Sets a flag instead of failing on the spot; Perform checks it once at the end, whichever call
  // was on the wrong thread.
  void CheckThread() {
    if (std::this_thread::get_id() != owner_) offMainThread = true;
  }
  // Taken at construction, so a recorder must be created on the thread that makes the request and
  // drains the queue.
  std::thread::id owner_ = std::this_thread::get_id();
};

// Performs the request and, for a background one, drains the main-thread queue as the
// shell would until the listener has completed, then a little longer for stray calls.
bool Perform(const std::string& url, Recorder* recorder) {
  const bool performed = Transport::PerformRequest(url.c_str(), recorder);
  // A synchronous request has made its calls by the time PerformRequest returns, and a background
  // one that was refused has nothing to wait for.
  if (!recorder->synchronous && performed) {
    // Bounds the wait, so a completion that gets lost fails the test's expectations instead of
    // hanging the program.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (recorder->completions == 0 && Clock::now() < deadline) {
      MainThreadQueue::WaitForWork(50);
      MainThreadQueue::Drain();
    }
    // One more drain period lets a second completion or a late block show up in the recorder,
    // where the exact comparisons then catch it.
    const auto settle = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < settle) {
      MainThreadQueue::WaitForWork(20);
      MainThreadQueue::Drain();
    }
  }
  EXPECT_FALSE(recorder->offMainThread);
  return performed;
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test server's numbered body, "000001002...099": any part of it names where it lies.
std::string Numbered() {
  std::string text;
  // Three digits and the terminating NUL.
  char number[4];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(number, sizeof number, "%03d", i);
    text += number;
  }
  return text;
}

// The test server's /big body.
std::string Pattern() {
  std::string pattern;
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 256; ++b) pattern += static_cast<char>(b);
  return pattern;
}

// The parameter tells whether the recorder asks for synchronous delivery. GetParam() in an
// expectation therefore marks a place where the two kinds of delivery differ.
class TransportTest : public ::testing::TestWithParam<bool> {
 protected:
  // Runs once for the whole suite and not for each test, so all cases of both deliveries share one
  // server process.
  static void SetUpTestSuite() { ASSERT_TRUE(server.Start()) << "python3 test server"; }
  static void TearDownTestSuite() { server.Stop(); }

  Recorder MakeRecorder() {
    Recorder recorder;
    recorder.synchronous = GetParam();
    return recorder;
  }
};

INSTANTIATE_TEST_SUITE_P(Delivery, TransportTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Synchronous" : "Background"; });

// Goes through the HTTP codes and checks both the mapped status and the exact sequence of calls
// that leads to it.
TEST_P(TransportTest, StatusesMapToDownloadStatuses) {
  struct Case {
    int http;
    u32 status;
  };
  const Case cases[] = {{200, kDownloadOk},          {204, kDownloadOk},        {304, kDownloadNotModified},
                        {400, kDownloadBadRequest},  {403, kDownloadForbidden}, {404, kDownloadNotFound},
                        {500, kDownloadFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.http);
    Recorder recorder = MakeRecorder();
    const bool performed = Perform(server.Url("/status/" + std::to_string(c.http)), &recorder);
    // A synchronous request returns its outcome, so a 404 gives false. A background one only
    // returns that it was started, which is true for each code here.
    EXPECT_EQ(GetParam() ? c.status == kDownloadOk : true, performed);
    EXPECT_EQ(1, recorder.completions);
    const std::string code = "status " + std::to_string(c.http);
    const std::string complete = "complete " + std::to_string(c.status);
    if (c.status == kDownloadOk) {
      // "status body" is eleven characters long. A 204 has no body, but the listener is still told
      // a length of 0.
      const std::string length = c.http == 204 ? "content-length 0" : "content-length 11";
      EXPECT_EQ((std::vector<std::string>{code, "success", length, complete}), recorder.Calls());
      EXPECT_EQ(c.http == 204 ? "" : "status body", recorder.body);
    } else {
      // Other codes give the listener just the code and the completion: no success call, no
      // headers and no block of a body.
      EXPECT_EQ((std::vector<std::string>{code, complete}), recorder.Calls());
      EXPECT_EQ(0u, recorder.blocks);
    }
  }
}

TEST_P(TransportTest, DefaultsSendAPlainGet) {
  Recorder recorder = MakeRecorder();
  ASSERT_TRUE(Perform(server.Url("/echo"), &recorder));
  EXPECT_EQ(kDownloadOk, recorder.status);
  EXPECT_TRUE(Contains(recorder.body, "method: GET\n")) << recorder.body;
  // /echo sends the request back as text. The search is case-sensitive, hence both spellings of
  // the content type.
  for (const char* absent : {"Range:", "Cookie:", "If-Modified-Since:", "Content-type:", "Content-Type:"})
    EXPECT_FALSE(Contains(recorder.body, absent)) << absent << " in " << recorder.body;
  EXPECT_TRUE(Contains(recorder.body, "body: ")) << recorder.body;
}

TEST_P(TransportTest, MethodBodyAndHeaders) {
  struct Case {
    const char* name;
    bool wantsBody;
    const char* postData;
    const char* contentType;
    std::vector<std::string> expected;
  };
  // Post data decides the method before wantsBody does: the second case wants no body and still
  // goes out as POST. Without a type of its own the post is labelled text/html. The echoed body is
  // expected to end in CR LF although the post data does not.
  const Case cases[] = {
      {"head", false, nullptr, nullptr, {"method: HEAD"}},
      {"post despite no body wanted", false, "a=1&b=two", nullptr,
       {"method: POST", "Content-type: text/html", "body: a=1&b=two\r\n"}},
      {"post with its own type", true, "{}", "application/json", {"method: POST", "Content-type: application/json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder = MakeRecorder();
    recorder.wantsBody = c.wantsBody;
    recorder.postData = c.postData;
    recorder.contentType = c.contentType;
    recorder.ifModifiedSince = "Sat, 01 Jan 2000 00:00:00 GMT";
    // From the start: the echo is a whole body, whose head a later first byte would drop.
    recorder.range = {0, 199};
    recorder.cookie = {"session", "abc123"};
    ASSERT_TRUE(Perform(server.Url("/echo"), &recorder));
    EXPECT_EQ(kDownloadOk, recorder.status);
    if (!c.wantsBody && c.postData == nullptr) {
      // A HEAD answer has no body; the server hands the method back as Last-Modified.
      EXPECT_EQ("", recorder.body);
      // Entry 2 follows the status code and the success call.
      EXPECT_EQ("last-modified HEAD", recorder.Calls()[2]);
      continue;
    }
    for (const std::string& line : c.expected) EXPECT_TRUE(Contains(recorder.body, line)) << line << " in " << recorder.body;
    for (const char* line : {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT", "Range: bytes=0-199", "Cookie: session=abc123"})
      EXPECT_TRUE(Contains(recorder.body, line)) << line << " in " << recorder.body;
  }
}

// The list is compared as a whole, so a status or header of the redirect answer itself would show
// up as an extra entry.
TEST_P(TransportTest, RedirectFollowedWithOnlyTheFinalHeaders) {
  Recorder recorder = MakeRecorder();
  Perform(server.Url("/redirect"), &recorder);
  EXPECT_EQ((std::vector<std::string>{"status 200", "success", "last-modified final-date", "content-length 5", "complete 0"}),
            recorder.Calls());
  EXPECT_EQ("final", recorder.body);
}

TEST_P(TransportTest, BodyStartsAtTheRangeAskedFor) {
  struct Case {
    const char* path;
    DownloadRange range;
    std::string body;
  };
  const std::string numbered = Numbered();
  // The transport has to make both kinds of answer look alike. A server that honours the range
  // sends six bytes for 151 to 156; one that ignores it sends all 300, of which the first 151 are
  // dropped and the other 149 delivered. A start of 400 lies past the end, so everything is
  // dropped and the request still succeeds with an empty body.
  const Case cases[] = {
      {"/range", {151, 156}, "500510"},
      // The whole body comes back: its head goes, its tail is the listener's to drop.
      {"/ignore-range", {151, 156}, numbered.substr(151)},
      {"/ignore-range", {0, 5}, numbered},
      {"/ignore-range", {400, 409}, ""},
      {"/big", {100000, 100009}, Pattern().substr(100000)},  // a head of many blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.range.first));
    Recorder recorder = MakeRecorder();
    recorder.range = c.range;
    ASSERT_TRUE(Perform(server.Url(c.path), &recorder));
    EXPECT_EQ(kDownloadOk, recorder.status);
    // Compared with == inside EXPECT_TRUE so that a failure prints forty bytes and not a body of
    // up to 162144.
    EXPECT_TRUE(recorder.body == c.body) << recorder.body.size() << " bytes: " << recorder.body.substr(0, 40);
  }
}

// A 206 that does not name the range asked for cannot be placed in the file, so the request fails
// after the status code. No success call and no byte of the body may reach the listener.
TEST_P(TransportTest, PartialAnswerForAnotherRangeFails) {
  for (const char* path : {"/range-from-start", "/range-unlabelled"}) {
    SCOPED_TRACE(path);
    Recorder recorder = MakeRecorder();
    recorder.range = {151, 156};
    EXPECT_EQ(!GetParam(), Perform(server.Url(path), &recorder));
    EXPECT_EQ((std::vector<std::string>{"status 206", "complete 1"}), recorder.Calls());
    EXPECT_EQ("", recorder.body);
  }
}

// The length comes before the date here, the other way round from the redirect test, so a listener
// must not count on either order.
TEST_P(TransportTest, HeaderNamesMatchWithoutCase) {
  Recorder recorder = MakeRecorder();
  Perform(server.Url("/headers"), &recorder);
  EXPECT_EQ((std::vector<std::string>{"status 200", "success", "content-length 4", "last-modified lower-case-date", "complete 0"}),
            recorder.Calls());
}

// 5000000000 is above 4294967296 and would be cut in 32 bits. Asking for no body makes this a HEAD
// request, so nothing waits for that many bytes.
TEST_P(TransportTest, ContentLengthBeyondFourGigabytes) {
  Recorder recorder = MakeRecorder();
  recorder.wantsBody = false;
  Perform(server.Url("/huge-length"), &recorder);
  EXPECT_EQ((std::vector<std::string>{"status 200", "success", "content-length 5000000000", "complete 0"}), recorder.Calls());
}

// The first block is refused, and exactly one block may be counted: after a false from OnData no
// further data is delivered, and the completion carries a status of its own.
TEST_P(TransportTest, RejectedDataEndsTheRequest) {
  Recorder recorder = MakeRecorder();
  recorder.acceptData = false;
  EXPECT_EQ(!GetParam(), Perform(server.Url("/big"), &recorder));
  EXPECT_EQ(1, recorder.completions);
  EXPECT_EQ(kDownloadDataRejected, recorder.status);
  EXPECT_EQ(1u, recorder.blocks);
}

TEST_P(TransportTest, SilentServerHitsTheIdleTimeOut) {
  Recorder recorder = MakeRecorder();
  recorder.timeoutMs = kShortTimeoutMs;
  const auto start = Clock::now();
  EXPECT_EQ(!GetParam(), Perform(server.Url("/stall"), &recorder));
  const auto waited = Clock::now() - start;
  // The wait has to lie between 900 and 6000 milliseconds. Staying below the upper bound shows
  // that the time-out ended the request and not the server's eight-second stall; reaching the
  // lower one shows that it did not simply fail at once.
  EXPECT_LT(waited, std::chrono::seconds(kStallSeconds - 2));
  EXPECT_GE(waited, std::chrono::milliseconds(kShortTimeoutMs - 100));
  // The same failure is reported as 8 to a synchronous listener and as 1 to a background one.
  // There is no status entry, since no answer ever came.
  EXPECT_EQ((std::vector<std::string>{GetParam() ? "complete 8" : "complete 1"}), recorder.Calls());
}

TEST_P(TransportTest, ClosedPortIsANetworkFailure) {
  Recorder recorder = MakeRecorder();
  EXPECT_EQ(!GetParam(), Perform("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", &recorder));
  EXPECT_EQ((std::vector<std::string>{GetParam() ? "complete 8" : "complete 1"}), recorder.Calls());
}

// A well-formed URL with another scheme counts as a request that failed, so the listener still
// gets its completion, unlike in the next test.
TEST_P(TransportTest, OnlyHttpIsSpoken) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    Recorder recorder = MakeRecorder();
    Perform(url, &recorder);
    EXPECT_EQ((std::vector<std::string>{GetParam() ? "complete 8" : "complete 1"}), recorder.Calls());
    EXPECT_EQ("", recorder.body);
  }
}

// These requests are refused before they begin. False is returned for both kinds of delivery and
// the listener hears nothing, not even a completion, so a caller must not wait for one.
TEST_P(TransportTest, RequestsThatCannotBeMadeCallNothing) {
  struct Case {
    const char* name;
    const char* url;
    const char* ifModifiedSince;
    DownloadCookie cookie;
  };
  const std::string echo = server.Url("/echo");
  // CR and LF end a header line, so a value holding one could carry a further header behind it.
  // The last two rows use LF alone and CR alone, as either is enough for a refusal.
  const Case cases[] = {
      {"no url", nullptr, nullptr, {nullptr, nullptr}},
      {"no scheme", "not a url", nullptr, {nullptr, nullptr}},
      {"line break in If-Modified-Since", echo.c_str(), "today\r\nX-Injected: 1", {nullptr, nullptr}},
      {"line feed in cookie value", echo.c_str(), nullptr, {"name", "v\nX-Injected: 1"}},
      {"carriage return in cookie name", echo.c_str(), nullptr, {"na\rme", "value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder = MakeRecorder();
    recorder.ifModifiedSince = c.ifModifiedSince;
    recorder.cookie = c.cookie;
    // Called directly because Perform does not drain the queue after a false. The drain below
    // would bring out a call that had been queued in spite of the refusal.
    EXPECT_FALSE(Transport::PerformRequest(c.url, &recorder));
    MainThreadQueue::WaitForWork(100);
    MainThreadQueue::Drain();
    EXPECT_EQ(std::vector<std::string>{}, recorder.Calls());
  }
}

// Recorders are in the background by default, and only there is the body expected in more than one
// block and the cancellation checked.
TEST(TransportBackgroundTest, LargeBodyArrivesInBlocksOrCancels) {
  ASSERT_TRUE(server.Start());
  const std::string pattern = Pattern();

  Recorder whole;
  ASSERT_TRUE(Perform(server.Url("/big"), &whole));
  EXPECT_EQ(kDownloadOk, whole.status);
  EXPECT_GT(whole.blocks, 1u);
  EXPECT_TRUE(whole.body == pattern);

  Recorder cancelled;
  // IsCancelled becomes true with the first block, so the status and headers have been reported by
  // then and no second block may follow. PerformRequest has already returned true, and the
  // cancellation shows only in the completion status 9.
  cancelled.cancelAfterBlocks = 1;
  ASSERT_TRUE(Perform(server.Url("/big"), &cancelled));
  EXPECT_EQ(1u, cancelled.blocks);
  EXPECT_EQ((std::vector<std::string>{"status 200", "success", "content-length 262144", "complete 9"}), cancelled.Calls());
  server.Stop();
}

// A redirect from https may only go to https. The redirect is refused by libcurl under
// the protocols the transport hands it; no test server speaks TLS, so the test server's
// plain redirect to plain http stands in for the one an https server would send.
TEST(TransportRedirectTest, HttpsIsNeverRedirectedToHttp) {
  ASSERT_TRUE(server.Start());
  struct Case {
    const char* start;
    CURLcode result;
  };
  // The start URL only selects the list of protocols and is not contacted. The second row shows
  // that the scheme is recognised in capitals too.
  const Case cases[] = {
      {"https://updates.example/file", CURLE_UNSUPPORTED_PROTOCOL},
      {"HTTPS://updates.example/file", CURLE_UNSUPPORTED_PROTOCOL},
      {"http://updates.example/file", CURLE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // /final is the counter-check: it answers without a redirect and must succeed under the same
    // protocol list.
    for (const char* path : {"/redirect", "/final"}) {
      CURL* easy = curl_easy_init();
      ASSERT_NE(nullptr, easy);
      const std::string url = server.Url(path);
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, Transport::RedirectProtocols(c.start));
      // curl_easy_setopt is variadic, so the plus is needed to turn the lambda into a plain
      // function pointer. Returning the full byte count tells libcurl that all was taken; a
      // smaller one would abort the transfer with a write error.
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
      // Only the redirect is refused, not the request that leads to it.
      EXPECT_EQ(std::string(path) == "/final" ? CURLE_OK : c.result, curl_easy_perform(easy)) << path;
      curl_easy_cleanup(easy);
    }
  }
  server.Stop();
}

TEST(DownloadRequestTest, RangeFromServersThatHonourOrIgnoreIt) {
  ASSERT_TRUE(server.Start());
  struct Case {
    const char* path;
    i64 first;
    i64 last;
    std::string body;
    bool complete;
  };
  const std::string numbered = Numbered();
  // The transport drops what lies before the range, and DownloadRequest drops what lies after it:
  // for 0 to 14 it keeps fifteen of the 300 bytes. Asking for 290 to 309 wants twenty bytes where
  // only ten are left.
  const Case cases[] = {
      {"/ignore-range", 0, 14, "000001002003004", true},
      {"/ignore-range", 151, 156, "500510", true},
      {"/range", 151, 156, "500510", true},
      // A shorter answer than the range leaves the request incomplete.
      {"/range", 290, 309, numbered.substr(290), false},
      {"/ignore-range", 290, 309, numbered.substr(290), false},
      {"/ignore-range", 0, 399, numbered, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.first) + "-" + std::to_string(c.last));
    // Both ends of the range count, so 151 to 156 is six bytes.
    DownloadRequest request(static_cast<u32>(c.last - c.first + 1));
    request.SetRange(c.first, c.last);
    request.SetTimeout(kShortTimeoutMs * 5);
    EXPECT_TRUE(Transport::PerformRequest(server.Url(c.path).c_str(), &request));
    request.Wait();
    EXPECT_TRUE(request.Result());
    EXPECT_EQ(kDownloadOk, request.LastStatus());
    EXPECT_EQ(c.body, request.Body());
    EXPECT_EQ(c.body.size(), request.ReceivedCount());
    // Result and IsComplete answer different questions. A short answer leaves Result true with
    // kDownloadOk, so a caller who needs the whole range has to ask IsComplete as well.
    EXPECT_EQ(c.complete, request.IsComplete());
  }

  struct Failure {
    const char* path;
    u32 status;
  };
  // One failure is a partial answer for the wrong range, the other an HTTP error; neither may
  // leave bytes in the request.
  for (const Failure& f : {Failure{"/range-from-start", kDownloadFailed}, Failure{"/status/404", kDownloadNotFound}}) {
    SCOPED_TRACE(f.path);
    DownloadRequest request;
    request.SetRange(151, 156);
    EXPECT_FALSE(Transport::PerformRequest(server.Url(f.path).c_str(), &request));
    request.Wait();
    EXPECT_FALSE(request.Result());
    EXPECT_EQ(f.status, request.LastStatus());
    EXPECT_EQ(0u, request.ReceivedCount());
    EXPECT_FALSE(request.IsComplete());
  }
  server.Stop();
}

// Feeds blocks by hand into a range of ten bytes. Six are kept from the first block, only "ghij"
// of the eight in the second, and nothing of the third. OnData still returns true for surplus
// bytes, because false would end the request as rejected.
TEST(DownloadRequestTest, BlocksPastTheRangeAreDropped) {
  DownloadRequest request;
  request.SetRange(0, 9);
  EXPECT_TRUE(request.OnData("", 0));
  EXPECT_TRUE(request.OnData("abcdef", 6));
  EXPECT_FALSE(request.IsComplete());
  EXPECT_TRUE(request.OnData("ghijklmn", 8));
  EXPECT_TRUE(request.IsComplete());
  EXPECT_TRUE(request.OnData("op", 2));
  EXPECT_EQ("abcdefghij", request.Body());
  EXPECT_EQ(10u, request.ReceivedCount());
}

TEST(DownloadRequestTest, CompletionResults) {
  struct Case {
    u32 status;
    bool result;
  };
  // A cancelled request counts as a good result, while "not modified" does not. LastStatus keeps
  // the exact status for callers who must tell them apart.
  for (const Case& c : {Case{kDownloadOk, true}, Case{kDownloadCancelled, true}, Case{kDownloadFailed, false},
                        Case{kDownloadNetworkError, false}, Case{kDownloadNotModified, false}}) {
    DownloadRequest request;
    // Completed before the wait, since nothing else in this test would end it.
    request.OnComplete(c.status);
    request.Wait();
    EXPECT_EQ(c.result, request.Result()) << c.status;
    EXPECT_EQ(c.status, request.LastStatus());
  }
}

TEST(DownloadRequestTest, EmptyCookieIsNoCookie) {
  DownloadRequest request;
  EXPECT_EQ(nullptr, request.GetCookie().name);
  // An empty value is treated like no cookie, and a null name is how the transport is told that
  // there is none.
  request.SetCookie("name", "");
  EXPECT_EQ(nullptr, request.GetCookie().name);
  request.SetCookie("name", "value");
  EXPECT_STREQ("name", request.GetCookie().name);
  EXPECT_STREQ("value", request.GetCookie().value);
  EXPECT_EQ(DownloadRequest::kDefaultTimeoutMs, request.GetTimeoutMs());
  EXPECT_TRUE(request.IsSynchronous());
}

TEST(TransportTextTest, ContentLength) {
  struct Case {
    const char* text;
    i64 value;
  };
  // Leading space and a sign are accepted, and reading stops at the first character that is no
  // digit, so "12abc" is 12. Text without digits and null give 0, and a number too large for 64
  // bits is held at INT64_MAX.
  const Case cases[] = {{"0", 0},          {"1234", 1234},        {" 5000000000", 5000000000LL}, {"12abc", 12},
                        {"abc", 0},        {"-5", -5},            {"+7", 7},
                        {"99999999999999999999", INT64_MAX},     {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.value, Transport::ParseContentLength(c.text)) << (c.text ? c.text : "null");
}

TEST(TransportTextTest, PartialAnswerMustNameTheRangeAskedFor) {
  struct Case {
    const char* name;
    i32 status;
    const char* contentRange;  // null: no such header
    DownloadRange asked;
    bool answers;
  };
  // Only a 206 to a request with a range is examined. An answer that ends early is accepted if it
  // reaches the end of the body: 299 is the last byte of 300, so 290-299 is all there is of
  // 290-309. 150-154/300 stops with bytes still to come, and with "*" as the length nobody can
  // tell. 150-159/155 contradicts itself, as the last byte would be 154.
  const Case cases[] = {
      {"no range asked", 206, nullptr, {-1, -1}, true},
      {"whole body", 200, nullptr, {150, 159}, true},
      {"the range", 206, "bytes 150-159/300", {150, 159}, true},
      {"unit in capitals, length unknown", 206, "BYTES 150-159/*", {150, 159}, true},
      {"cut where the body ends", 206, "bytes 290-299/300", {290, 309}, true},
      {"cut before the body ends", 206, "bytes 150-154/300", {150, 159}, false},
      {"cut with the length unknown", 206, "bytes 150-154/*", {150, 159}, false},
      {"longer than asked", 206, "bytes 150-169/300", {150, 159}, false},
      {"another start", 206, "bytes 0-9/300", {150, 159}, false},
      {"no Content-Range", 206, nullptr, {150, 159}, false},
      {"unsatisfied", 206, "bytes */300", {150, 159}, false},
      {"last before first", 206, "bytes 159-150/300", {150, 159}, false},
      {"past the length", 206, "bytes 150-159/155", {150, 159}, false},
      {"another unit", 206, "items 150-159/300", {150, 159}, false},
      {"trailing text", 206, "bytes 150-159/300, 0-9/300", {150, 159}, false},
      {"no digits", 206, "bytes -159/300", {150, 159}, false},
      {"beyond 64 bits", 206, "bytes 150-99999999999999999999/*", {150, 159}, false},
  };
  for (const Case& c : cases) {
    Transport::Response response;
    response.status = c.status;
    // Another header stands first and the one searched for is in small letters, so the lookup has
    // to go on past the first entry and ignore case.
    response.headers.emplace_back("Content-Length", "10");
    if (c.contentRange != nullptr) response.headers.emplace_back("content-range", c.contentRange);
    EXPECT_EQ(c.answers, Transport::AnswersRange(response, c.asked)) << c.name;
  }
}

TEST(TransportTextTest, UrlEscaping) {
  struct Case {
    const char* url;
    const char* escaped;
  };
  // Characters that structure a URL, such as ? & = [ ] and #, stay as they are. Spaces, control
  // characters, bytes above ASCII and the marks in the last row become a percent sign and two
  // capital hex digits, byte by byte: C3 A9 gives %C3%A9. With CR LF escaped, a URL cannot break
  // out of the request line.
  const Case cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/p?q=1&r=[x]#f", "http://h/p?q=1&r=[x]#f"},
      {"http://h/\xC3\xA9", "http://h/%C3%A9"},
      {"http://h/x\r\nHost: y", "http://h/x%0D%0AHost:%20y"},
      {"http://h/100%", "http://h/100%25"},
      {"http://h/\"<>{}|\\^`", "http://h/%22%3C%3E%7B%7D%7C%5C%5E%60"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.escaped, Transport::EscapeUrl(c.url)) << c.url;
}

}  // namespace
