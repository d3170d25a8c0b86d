// A listener that collects one byte range in memory, synchronously. The transport hands
// it the body from the range's first byte on; bytes past the range are dropped here, so a
// server that ignores the Range header still yields exactly the range.
// The requester owns the request: it performs it, waits for it, reads it and deletes it.
#pragma once

#include <string>

#include "Packages/transport/Transport.h"
#include "System/Thread/Event.h"

class DownloadRequest : public DownloadCallback {
 public:
  static constexpr u32 kDefaultTimeoutMs = 3000;

  explicit DownloadRequest(u32 expectedLength = 0);

  bool WantsBody() override { return true; }
  u32 GetTimeoutMs() override { return timeoutMs_; }
  DownloadRange GetRange() override { return {rangeFirst_, rangeLast_}; }
  bool IsCancelled() override { return complete_ != 0; }
  bool IsSynchronous() override { return true; }
  DownloadCookie GetCookie() override;
  bool OnData(const void* data, u32 length) override;
  void OnComplete(u32 status) override;

  virtual void SetRange(i64 first, i64 last);
  virtual void SetCookie(const char* name, const char* value);
  virtual void SetTimeout(u32 milliseconds);

  // Blocks until OnComplete has run.
  void Wait() { done_.Wait(); }
  bool Result() const { return result_ != 0; }
  u32 LastStatus() const { return lastStatus_; }
  const std::string& Body() const { return body_; }
  u32 ReceivedCount() const { return received_; }
  bool IsComplete() const { return complete_ != 0; }

 private:
  std::string cookieName_;
  std::string cookieValue_;
  std::string body_;
  u32 received_ = 0;
  i64 rangeFirst_ = 0;
  i64 rangeLast_ = 0;
  u32 timeoutMs_ = kDefaultTimeoutMs;
  REvent done_;
  u8 complete_ = 0;
  u32 lastStatus_ = kDownloadOk;
  u8 result_ = 0;
};
