// The two listeners with which the application fetches a downloaded archive and what
// leads to it: one collects the answer in memory, the other writes it into a file. Both
// are synchronous; the requester performs the request (Transport::PerformRequest), then
// waits for the event, then reads the body or finds the file. Neither keeps the final
// DownloadStatus: the requester judges the body (empty means nothing to do) or the file.
#pragma once

#include <string>

#include "Packages/transport/Transport.h"
#include "System/File/File.h"
#include "System/Thread/Event.h"
#include "System/Types.h"

class FrostMemoryDownload : public DownloadCallback {
 public:
  // event may be null. waitingTimeMs is how long the requester means to wait; a request
  // on the calling thread cannot be waited for any shorter than its own time-out, so it
  // is also the time-out (the transport's default when 0). The same holds for the file
  // download.
  FrostMemoryDownload(const char* url, REvent* event, u32 waitingTimeMs);

  void OnStatusCode(i32 status) override { httpStatus_ = status; }
  u32 GetTimeoutMs() override;
  bool IsSynchronous() override { return true; }
  bool OnData(const void* data, u32 length) override;
  // A successful answer without content (HTTP 204) leaves the body empty.
  void OnComplete(u32 status) override;

  const std::string& Body() const { return body_; }
  // 0 until the answer's status is known.
  i32 HttpStatus() const { return httpStatus_; }

 private:
  std::string body_;
  REvent* event_;
  i32 httpStatus_ = 0;
  u32 waitingTimeMs_;
};

class FrostFileDownload : public DownloadCallback {
 public:
  // The target is created (or truncated) at the first block of the body, so a request
  // that fails before any body arrives leaves no file. event may be null.
  FrostFileDownload(const char* url, const char* targetPath, REvent* event, u32 waitingTimeMs);
  ~FrostFileDownload() override;
  FrostFileDownload(const FrostFileDownload&) = delete;
  FrostFileDownload& operator=(const FrostFileDownload&) = delete;

  void OnContentLength(i64 length) override { contentLength_ = length; }
  void OnStatusCode(i32 status) override { httpStatus_ = status; }
  u32 GetTimeoutMs() override;
  bool IsSynchronous() override { return true; }
  bool OnData(const void* data, u32 length) override;
  void OnComplete(u32 status) override;

  i32 HttpStatus() const { return httpStatus_; }
  // -1 until the answer states one.
  i64 ContentLength() const { return contentLength_; }

 private:
  void CloseFile();

  std::string targetPath_;
  File::File* file_ = nullptr;
  REvent* event_;
  i32 httpStatus_ = 0;
  u32 waitingTimeMs_;
  i64 contentLength_ = -1;
};
