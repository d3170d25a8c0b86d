// The requests on libcurl. Only http and https are spoken, redirects included, and a
// request that starts on https is redirected only to https; TLS peers are verified; the
// caller's time-out bounds silence on the connection (to connect, then at least a byte
// per period), never the whole transfer, so a long download that keeps moving is never
// cut. libcurl keeps no cache, so every request reaches the server.
#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "Packages/transport/Transport.h"
#include "Packages/transport/TransportPrivate.h"
#include "System/Process/MainThreadQueue.h"
#include "System/String/String.h"
#include "System/Thread/Event.h"
#include "System/Thread/Thread.h"

namespace Transport {

namespace {

constexpr long kMaxRedirects = 16;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr u32 kMillisecondsPerSecond = 1000;
constexpr char kDefaultContentType[] = "text/html";
// How far a background request's reader may run ahead of the main thread.
constexpr u64 kMaxQueuedBytes = 4 * 1024 * 1024;
constexpr u32 kDrainPollMs = 100;

pthread_once_t curlOnce = PTHREAD_ONCE_INIT;
bool curlReady = false;

void InitCurl() { curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

struct Request {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // As the listener asked for it when the request was built.
  DownloadRange range{-1, -1};

  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  bool AddHeader(const std::string& line) {
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    if (grown == nullptr) return false;
    headers = grown;
    return true;
  }
};

// The URL as the transport sends it, or "" when it does not parse.
std::string ParseUrl(const char* url) {
  const std::string escaped = EscapeUrl(url);
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "";
  std::string result;
  char* text = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, escaped.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK)
    result = text;
  curl_free(text);
  curl_url_cleanup(parsed);
  return result;
}

bool SetHeaders(DownloadCallback* callback, Request* request) {
  const char* post = callback->GetPostData();
  const char* ifModifiedSince = callback->GetIfModifiedSince();
  const DownloadCookie cookie = callback->GetCookie();
  const char* contentType = post != nullptr ? callback->GetContentType() : nullptr;
  if (HasLineBreak(ifModifiedSince) || HasLineBreak(cookie.name) || HasLineBreak(cookie.value) ||
      HasLineBreak(contentType))
    return false;

  CURL* easy = request->easy;
  if (post != nullptr) {
    const std::string body = std::string(post) + "\r\n";
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str()) != CURLE_OK) return false;
    if (!request->AddHeader(std::string("Content-type: ") + (contentType != nullptr ? contentType : kDefaultContentType)))
      return false;
  } else if (!callback->WantsBody()) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  }
  if (ifModifiedSince != nullptr && !request->AddHeader(std::string("If-Modified-Since: ") + ifModifiedSince))
    return false;
  const DownloadRange range = request->range = callback->GetRange();
  if (HasRange(range)) {
    char line[64];
    String::Format(line, sizeof line, "Range: bytes=%lld-%lld", static_cast<long long>(range.first),
                   static_cast<long long>(range.last));
    if (!request->AddHeader(line)) return false;
  }
  if (cookie.name != nullptr && cookie.value != nullptr &&
      !request->AddHeader(std::string("Cookie: ") + cookie.name + "=" + cookie.value))
    return false;
  return request->headers == nullptr || curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers) == CURLE_OK;
}

bool BuildRequest(const char* url, DownloadCallback* callback, Request* request) {
  if (url == nullptr) return false;
  pthread_once(&curlOnce, InitCurl);
  if (!curlReady) return false;
  const std::string target = ParseUrl(url);
  if (target.empty()) return false;
  CURL* easy = request->easy = curl_easy_init();
  if (easy == nullptr) return false;

  bool ok = curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(target.c_str())) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const u32 timeoutMs = callback->GetTimeoutMs();
  if (timeoutMs > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((timeoutMs + kMillisecondsPerSecond - 1) / kMillisecondsPerSecond));
  }
  return ok && SetHeaders(callback, request);
}

// The final response: with redirects followed, the headers of the last request only.
Response ReadResponse(CURL* easy) {
  Response response;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status > 0) response.status = static_cast<i32>(status);
  curl_header* header = nullptr;
  while ((header = curl_easy_nextheader(easy, CURLH_HEADER, -1, header)) != nullptr)
    response.headers.emplace_back(header->name, header->value);
  return response;
}

// Failures of our own making rather than of the network.
bool IsLocalFailure(CURLcode result) {
  return result == CURLE_OUT_OF_MEMORY || result == CURLE_FAILED_INIT || result == CURLE_BAD_FUNCTION_ARGUMENT;
}

size_t CollectBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

bool PerformSynchronous(DownloadCallback* callback, Request* request) {
  std::string body;
  curl_easy_setopt(request->easy, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(request->easy, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(request->easy);
  if (result != CURLE_OK) {
    callback->OnComplete(IsLocalFailure(result) ? kDownloadFailed : kDownloadNetworkError);
    return false;
  }
  const Response response = ReadResponse(request->easy);
  if (!HandleResponse(response, callback)) return false;
  const i64 before = BytesBeforeRange(response, request->range);
  body.erase(0, before < static_cast<i64>(body.size()) ? static_cast<size_t>(before) : body.size());
  if (!callback->OnData(body.data(), static_cast<u32>(body.size()))) {
    callback->OnComplete(kDownloadDataRejected);
    return false;
  }
  callback->OnComplete(kDownloadOk);
  return true;
}

// A background request: its transfer runs on a thread of its own, and everything the
// listener hears goes through the main thread's queue, in order. The connection lives
// until the main thread has handled its last event.
struct Connection {
  DownloadCallback* callback;
  Request request;
  // Worker side.
  bool responsePosted = false;
  // What is still to be dropped of a whole body answered to a range request.
  i64 bytesBeforeRange = 0;
  // Shared.
  std::atomic<bool> cancelled{false};
  std::atomic<u64> queuedBytes{0};
  REvent drained;
  // Main-thread side: the listener has had its OnComplete.
  bool ended = false;
};

struct Event {
  enum Kind { kResponse, kData, kFinished };
  Connection* connection;
  Kind kind;
  Response response;
  std::string data;
  CURLcode result = CURLE_OK;
};

void EndConnection(Connection* connection) {
  connection->ended = true;
  connection->cancelled.store(true);
  connection->drained.Signal();
}

void OnMainThread(void* argument) {
  Event* event = static_cast<Event*>(argument);
  Connection* connection = event->connection;
  DownloadCallback* callback = connection->callback;
  switch (event->kind) {
    case Event::kResponse:
      if (!connection->ended && !HandleResponse(event->response, callback)) EndConnection(connection);
      break;
    case Event::kData:
      connection->queuedBytes.fetch_sub(event->data.size());
      connection->drained.Signal();
      if (!connection->ended) {
        u32 status = callback->OnData(event->data.data(), static_cast<u32>(event->data.size())) ? kDownloadOk
                                                                                              : kDownloadDataRejected;
        if (callback->IsCancelled()) status = kDownloadCancelled;
        if (status != kDownloadOk) {
          EndConnection(connection);
          callback->OnComplete(status);
        }
      }
      break;
    case Event::kFinished:
      if (!connection->ended) {
        connection->ended = true;
        callback->OnComplete(event->result == CURLE_OK ? kDownloadOk : kDownloadFailed);
      }
      delete connection;
      break;
  }
  delete event;
}

void PostResponseOnce(Connection* connection) {
  if (connection->responsePosted) return;
  connection->responsePosted = true;
  Response response = ReadResponse(connection->request.easy);
  connection->bytesBeforeRange = BytesBeforeRange(response, connection->request.range);
  MainThreadQueue::Post(OnMainThread, new Event{connection, Event::kResponse, std::move(response), {}});
}

size_t QueueBody(char* data, size_t size, size_t count, void* argument) {
  Connection* connection = static_cast<Connection*>(argument);
  const size_t length = size * count;
  // Any count other than the length makes the transfer stop.
  if (connection->cancelled.load()) return 0;
  PostResponseOnce(connection);
  if (length == 0) return 0;
  const size_t dropped = connection->bytesBeforeRange < static_cast<i64>(length)
                             ? static_cast<size_t>(connection->bytesBeforeRange)
                             : length;
  connection->bytesBeforeRange -= static_cast<i64>(dropped);
  if (dropped == length) return length;
  connection->queuedBytes.fetch_add(length - dropped);
  MainThreadQueue::Post(OnMainThread,
                        new Event{connection, Event::kData, {}, std::string(data + dropped, length - dropped)});
  while (connection->queuedBytes.load() > kMaxQueuedBytes && !connection->cancelled.load())
    connection->drained.WaitTimeout(kDrainPollMs);
  return length;
}

u32 RunConnection(void* argument) {
  Connection* connection = static_cast<Connection*>(argument);
  const CURLcode result = curl_easy_perform(connection->request.easy);
  if (result == CURLE_OK) PostResponseOnce(connection);
  Event* finished = new Event{connection, Event::kFinished, {}, {}};
  finished->result = result;
  // The last touch of the connection on this thread: the main thread deletes it.
  MainThreadQueue::Post(OnMainThread, finished);
  return 0;
}

}  // namespace

bool PerformRequest(const char* url, DownloadCallback* callback) {
  if (callback == nullptr) return false;
  if (callback->IsSynchronous()) {
    Request request;
    return BuildRequest(url, callback, &request) && PerformSynchronous(callback, &request);
  }
  Connection* connection = new Connection;
  connection->callback = callback;
  if (!BuildRequest(url, callback, &connection->request)) {
    delete connection;
    return false;
  }
  curl_easy_setopt(connection->request.easy, CURLOPT_WRITEFUNCTION, QueueBody);
  curl_easy_setopt(connection->request.easy, CURLOPT_WRITEDATA, connection);
  if (!Thread::CreateDetached(RunConnection, connection, "HTTP request")) {
    delete connection;
    return false;
  }
  return true;
}

}  // namespace Transport
