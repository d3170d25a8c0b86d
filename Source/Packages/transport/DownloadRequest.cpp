/*
 * Gathers one byte range in memory and wakes the thread that waits for it. The range, cookie and
 * time-out must be set before the request runs; OnData then fills the body, and OnComplete stores
 * the outcome before it signals, so a woken reader finds it in place.
 */
#include "Packages/transport/DownloadRequest.h"

#include <algorithm>

DownloadRequest::DownloadRequest(u32 expectedLength) { body_.reserve(expectedLength); }

DownloadCookie DownloadRequest::GetCookie() {
  // Empty means unset: the request then carries no cookie at all.
  if (cookieName_.empty() || cookieValue_.empty()) return {nullptr, nullptr};
  return {cookieName_.c_str(), cookieValue_.c_str()};
}

bool DownloadRequest::OnData(const void* data, u32 length) {
  if (length < 1) return true;
  // Both ends are inclusive: 0 to 99 makes 100 bytes.
  const i64 rangeLength = rangeLast_ - rangeFirst_ + 1;
  if (received_ < rangeLength) {
    const u32 taken = static_cast<u32>(std::min<i64>(length, rangeLength - received_));
    body_.append(static_cast<const char*>(data), taken);
    received_ += taken;
  }
  if (received_ >= rangeLength) complete_ = 1;
  return true;
}

void DownloadRequest::OnComplete(u32 status) {
  lastStatus_ = status;
  // IsCancelled turns true once the range is full, so a cancelled status counts as success too.
  result_ = status == kDownloadOk || status == kDownloadCancelled;
  done_.Signal();
}

void DownloadRequest::SetRange(i64 first, i64 last) {
  rangeFirst_ = first;
  rangeLast_ = last;
}

void DownloadRequest::SetCookie(const char* name, const char* value) {
  cookieName_ = name != nullptr ? name : "";
  cookieValue_ = value != nullptr ? value : "";
}

void DownloadRequest::SetTimeout(u32 milliseconds) { timeoutMs_ = milliseconds; }
