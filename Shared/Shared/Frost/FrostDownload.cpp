/*
 * Receives the body of a download block by block, into a string or into a file, and signals the
 * requester's event on completion. The body is put in its final state before the signal, because
 * the requester may go on as soon as the event is set.
 */
#include "Shared/Frost/FrostDownload.h"

namespace {

constexpr i32 kHttpNoContent = 204;
// Read-write, created or truncated.
constexpr u32 kTargetOpenMode = File::kOpenRead | File::kOpenWrite | File::kOpenCreateTruncate;

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

u32 TimeoutFor(u32 waitingTimeMs, u32 transportDefault) { return waitingTimeMs != 0 ? waitingTimeMs : transportDefault; }

}  // namespace

FrostMemoryDownload::FrostMemoryDownload(const char* /*url*/, REvent* event, u32 waitingTimeMs)
    : event_(event), waitingTimeMs_(waitingTimeMs) {}

u32 FrostMemoryDownload::GetTimeoutMs() { return TimeoutFor(waitingTimeMs_, DownloadCallback::GetTimeoutMs()); }

bool FrostMemoryDownload::OnData(const void* data, u32 length) {
  if (data != nullptr && length >= 1) body_.append(static_cast<const char*>(data), length);
  return true;
}

void FrostMemoryDownload::OnComplete(u32 status) {
  // Whatever arrived with a 204 answer is dropped, but only when the download itself succeeded.
  if (status == kDownloadOk && httpStatus_ == kHttpNoContent) body_.clear();
  if (event_ != nullptr) event_->Signal();
}

FrostFileDownload::FrostFileDownload(const char* /*url*/, const char* targetPath, REvent* event, u32 waitingTimeMs)
    : targetPath_(TextOf(targetPath)), event_(event), waitingTimeMs_(waitingTimeMs) {}

u32 FrostFileDownload::GetTimeoutMs() { return TimeoutFor(waitingTimeMs_, DownloadCallback::GetTimeoutMs()); }

FrostFileDownload::~FrostFileDownload() { CloseFile(); }

bool FrostFileDownload::OnData(const void* data, u32 length) {
  if (targetPath_.empty()) return false;
  // The file is opened before the length is looked at, so even an empty first block creates it.
  // Later blocks find file_ set and continue in the same file.
  if (file_ == nullptr && !File::Open(targetPath_.c_str(), kTargetOpenMode, &file_)) {
    file_ = nullptr;
    return false;
  }
  if (length == 0) return true;
  if (data == nullptr) return false;
  // written goes in as the wanted count and comes back as the actual one; a short write counts as
  // a failure.
  u32 written = length;
  return File::Write(file_, data, &written) && written == length;
}

void FrostFileDownload::OnComplete(u32 /*status*/) {
  CloseFile();
  if (event_ != nullptr) event_->Signal();
}

// Called on completion and again by the destructor, which covers a download that never completed;
// the null check makes the second call harmless.
void FrostFileDownload::CloseFile() {
  if (file_ == nullptr) return;
  File::Close(file_);
  file_ = nullptr;
}
