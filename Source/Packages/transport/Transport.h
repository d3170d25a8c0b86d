// One HTTP request at a time for a listener: the listener chooses the method, headers,
// time-out, range and whether the request runs on the calling thread or in the
// background with every listener call delivered on the main thread's queue.
#pragma once

#include <string>
#include <vector>

#include "System/Types.h"

enum DownloadStatus : u32 {
  kDownloadOk = 0,
  kDownloadFailed = 1,
  kDownloadTimedOut = 2,
  kDownloadNotFound = 3,
  kDownloadNotModified = 4,
  kDownloadDataRejected = 5,
  kDownloadForbidden = 6,
  kDownloadNetworkError = 8,
  kDownloadCancelled = 9,
  kDownloadBadRequest = 10,
};

struct DownloadRange {
  i64 first;
  i64 last;
};

struct DownloadCookie {
  const char* name;
  const char* value;
};

class DownloadCallback {
 public:
  static constexpr u32 kDefaultTimeoutMs = 60000;
  // The status reported for a response that is not HTTP.
  static constexpr i32 kNotHttp = -1;

  virtual ~DownloadCallback() = default;

  virtual const char* GetIfModifiedSince() { return nullptr; }
  // False makes a request without POST data a HEAD request.
  virtual bool WantsBody() { return true; }
  virtual void OnLastModified(const char* /*text*/) {}
  virtual void OnContentLength(i64 /*length*/) {}
  virtual void OnSuccessStatus() {}
  virtual void OnStatusCode(i32 /*status*/) {}
  // How long the connection may stay silent, not how long the whole transfer may take.
  virtual u32 GetTimeoutMs() { return kDefaultTimeoutMs; }
  // The body handed to OnData then starts at the range's first byte: the head of a whole
  // body that a server sends instead is dropped, and a partial answer for another range
  // ends the request as failed.
  virtual DownloadRange GetRange() { return {-1, -1}; }
  // Asked after every block of a background request.
  virtual bool IsCancelled() { return false; }
  virtual bool IsSynchronous() { return false; }
  virtual const char* GetPostData() { return nullptr; }
  virtual const char* GetContentType() { return nullptr; }
  virtual DownloadCookie GetCookie() { return {nullptr, nullptr}; }
  // False rejects the data and ends the request.
  virtual bool OnData(const void* data, u32 length) = 0;
  virtual void OnComplete(u32 status) = 0;
};

namespace Transport {

// What a request's final response carried, redirects already followed.
struct Response {
  i32 status = DownloadCallback::kNotHttp;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Background requests: true means started, and OnComplete will follow exactly once on
// the main thread's queue. Synchronous ones: true means the body was delivered and
// OnComplete(0) called. False without any listener call when the URL does not parse or
// the request cannot be made (a header value with CR or LF is refused).
bool PerformRequest(const char* url, DownloadCallback* callback);

// Turns a response into listener calls; false when that finished the request with a
// failure status.
bool HandleResponse(const Response& response, DownloadCallback* callback);

}  // namespace Transport
