// The converters that decode their inputs into the output: ogg, patch and copypatch.
// Each loads its inputs whole, retrying after failures, and writes the output only when
// the conversion has succeeded, so that a failure never opens the target.
#include "base/InstallerOgg.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "repack/Converters.h"
#include "repack/PatchBlock.h"
#include "repack/RepackBuffers.h"
#include "repack/RepackInputsRetry.h"

// Loading and decoding share one retry loop, so input that loads but fails to decode is loaded
// afresh before the next try. Both buffers are the shared ones of RepackBuffers.
Result OggConverter::Repack(const RepackJob& job) {
  InlineBuffer& ogg = RepackBuffers::Input();
  InlineBuffer& wav = RepackBuffers::Second();
  RetryPolicy retry;
  RepackInput input;
  Result result;
  while (retry.ShouldRetry(result)) {
    // Assigned rather than kept, so that the failure of an earlier attempt does not outlive a
    // later success.
    result = Load(job.input0, job.stack0, input, ogg);
    if (result.IsError()) continue;
    result.Keep(InstallerDecompressOgg(ogg.Data(), ogg.Count(), wav));
    if (!result.IsError()) break;
  }
  if (result.IsError()) return result;
  result.Keep(WriteToTarget(job.target, wav, job.to, job.input0, job.options));
  return result;
}

Result PatchConverter::Repack(const RepackJob& job) {
  InlineBuffer& source = RepackBuffers::Input();
  InlineBuffer& patch = RepackBuffers::Second();
  InlineBuffer& output = RepackBuffers::Output();
  RetryPolicy retry;
  RepackInput patchInput;
  RepackInput sourceInput;
  Result result;
  while (retry.ShouldRetry(result)) {
    // The patch comes before the source because its header decides whether the source is loaded at
    // all.
    result = Load(job.input1, job.stack1, patchInput, patch);
    if (result.IsError()) continue;
    // A block that carries its whole target needs no source, which then is not read.
    source.Resize(0);
    u32 sourceCRC = 0;
    // Also true for a block too short to hold a header; ApplyPatch then reports the truncation.
    if (PTCCheckHeader(patch.Data(), patch.Count())) {
      result.Keep(Load(job.input0, job.stack0, sourceInput, source));
      if (result.IsError()) continue;
      sourceCRC = sourceInput.GetCRC();
    }
    // The CRC from loading spares a second pass over the source. Zero makes PTCApply compute it
    // from the bytes.
    result.Keep(ApplyPatch(job.input1, source.Data(), source.Count(), sourceCRC, patch.Data(), patch.Count(), output));
    if (!result.IsError()) break;
  }
  if (result.IsError()) return result;
  // The source name passed on is input0, not the patch: ForkTarget reads its "DF." or "RF." prefix
  // from it.
  result.Keep(WriteToTarget(job.target, output, job.to, job.input0, job.options));
  return result;
}

Result CopyPatchConverter::Repack(const RepackJob& job) {
  InlineBuffer& patch = RepackBuffers::Input();
  InlineBuffer& output = RepackBuffers::Second();
  RetryPolicy retry;
  RepackInput input;
  Result result;
  while (retry.ShouldRetry(result)) {
    result = Load(job.input0, job.stack0, input, patch);
    if (result.IsError()) continue;
    // Returns instead of retrying, since another read would not supply a source.
    if (PTCCheckHeader(patch.Data(), patch.Count())) {
      return Result(Result::ERROR, FormatString("The source data for a patch file could not be located. (Patch: "
                                                "\"%s\". Output: \"%s\".) (CopyPatchConverter::Repack)",
                                                ToPosixPath(job.input0).c_str(), ToPosixPath(job.to).c_str()));
    }
    // The null source is never read: the types that get here, copy and Ogg, finish in PTCApply
    // ahead of its source checks.
    result.Keep(ApplyPatch(job.input0, nullptr, 0, 0, patch.Data(), patch.Count(), output));
    if (!result.IsError()) break;
  }
  if (result.IsError()) return result;
  result.Keep(WriteToTarget(job.target, output, job.to, job.input0, job.options));
  return result;
}
