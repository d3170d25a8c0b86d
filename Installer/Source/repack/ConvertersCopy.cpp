// The converters that copy: raw, emptyfile, vrkcopy and deletemarker.
#include <algorithm>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "phases/InstallerEngine.h"
#include "phases/ProgressTracker.h"
#include "repack/Converters.h"
#include "repack/RepackBuffers.h"
#include "repack/RepackInputsRetry.h"

namespace {

constexpr const char* kPassthroughTag = "PassthroughConverter::Repack";

float Fraction(u64 done, u32 size) { return static_cast<float>(static_cast<double>(done) / size); }

// One attempt at copying the whole input into the open output. read receives a failed
// read, which is retried; the result is a failed write or a cancel, which are not.
Result CopyPieces(RepackInput& input, RepackTarget& target, u32 size, u32 chunk, InlineBuffer& buffer, Result& read) {
  for (u64 offset = 0; offset < size; offset += chunk) {
    const u32 count = static_cast<u32>(std::min<u64>(chunk, size - offset));
    read = input.ReadInPieces(static_cast<u32>(offset), count, buffer.Data());
    if (read.severity == Result::CANCEL) {
      Result canceled = read;
      read = Result();
      return canceled;
    }
    if (read.IsError()) return Result();
    gProgressTracker.SetProgress(Fraction(offset + count / 2, size));
    if (gInstallerEngine.IsCanceled()) return Result(Result::CANCEL, FormatLocalized("{InstallCanceled}"));
    const Result written = target.Write(buffer.Data(), count);
    if (written.IsError()) return written;
    gProgressTracker.SetProgress(Fraction(offset + count, size));
  }
  return Result();
}

}  // namespace

Result PassthroughConverter::Repack(const RepackJob& job) {
  RepackInput input;
  Result result = input.Open(job.input0, job.stack0);
  if (result.IsError()) return result;
  u32 size = 0;
  if (Result sized = input.GetSize(size, kPassthroughTag); sized.IsError()) return sized;

  RepackTarget& target = job.target;
  // Large inputs go in pieces through one buffer when the target takes them so.
  const u32 chunk = target.CanWriteInPieces() && size >= kInlineBufferSize ? kRepackPieceSize : size;
  InlineBuffer& buffer = RepackBuffers::Input();
  buffer.Resize(0);
  buffer.Resize(chunk);

  RetryPolicy retry;
  Result read;
  for (bool first = true; retry.ShouldRetry(read); first = false) {
    // Opened again, so that the retry reads through the archives as they were reopened.
    if (!first && (read = input.Open(job.input0, job.stack0)).IsError()) continue;
    read = Result();
    const Result opened = target.Open(job.to, job.input0, size, job.options);
    if (opened.IsError()) return opened;
    result.Keep(opened);
    const Result copied = CopyPieces(input, target, size, chunk, buffer, read);
    if (read.IsError()) {
      read.Keep(target.Abort());
      continue;
    }
    // A failed write and a cancel leave a partial output, which must not stand.
    result.Keep(copied);
    result.Keep(copied.IsError() ? target.Abort() : target.Close());
    break;
  }
  result.Keep(read);
  if (result.severity <= Result::MESSAGE && size != job.size && !job.approximate) {
    result.Keep(Result(Result::WARNING, FormatString("File size of \"%s\" (%u bytes) doesn't match installer file "
                                                     "list size (%u bytes). (PassthroughConverter::Repack)",
                                                     ToPosixPath(job.input0).c_str(), size, job.size)));
  }
  return result;
}

Result EmptyFileConverter::Repack(const RepackJob& job) {
  InlineBuffer& buffer = RepackBuffers::Input();
  buffer.Resize(0);
  return WriteToTarget(job.target, buffer, job.to, "", job.options);
}

Result VRKCopyConverter::Repack(const RepackJob& job) {
  // A file on the disk has no stored form to copy.
  if (job.stack0.empty()) {
    return Result(Result::ERROR, FormatLocalized("The input \"%s\" can be copied as stored only from an archive, and "
                                                 "no archive is open on its channel. {ContactTechSupport} "
                                                 "(VRKCopyConverter::Repack)",
                                                 ToPosixPath(job.input0).c_str()));
  }
  RepackInput input;
  Result result = input.Open(job.input0, job.stack0);
  if (result.IsError()) return result;
  result.Keep(job.target.DoVRKCopy(input.ArchiveFile(), job.to));
  return result;
}

Result DeleteMarkerConverter::Repack(const RepackJob& job) {
  VFileArchiveHandle archive = nullptr;
  Result result = job.target.GetVRKArchive(archive);
  if (result.IsError()) return result;
  if (!VFileCreateDeleteMarker(archive, job.to)) {
    return Result(Result::ERROR, FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (DeleteMarkerConverter::Repack)",
                                                 ToPosixPath(GetArchiveDisplayName(archive)).c_str()));
  }
  return result;
}
