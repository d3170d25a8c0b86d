/*
 * Turns the attributes of a repack element into a job for a converter and carries it through the
 * phases of the install. Create feeds the attributes to the setters, Validate fills in what they
 * left out, and each later slot looks up the current target again before it uses it. A slot that
 * finds no target answers an ERROR. The conflict check, preflight and postflight pass the target
 * the output name that Validate settles, so Validate belongs before them.
 */
#include "repack/RepackOp.h"

#include <cstdlib>

#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallerState.h"
#include "repack/Converters.h"

namespace {

// The largest number of disk bytes an operation declares.
constexpr float kMaxDiskBytes = 4294967295.0f;

// Null when the state has no target and also when its target is not a RepackTarget, so callers
// need a single check.
RepackTarget* CurrentTarget() { return dynamic_cast<RepackTarget*>(gInstallerState.GetRepackTarget()); }

Result NoTarget(const char* tag) {
  return Result(Result::ERROR, FormatString("Repack target was unspecified. (%s)", tag));
}

}  // namespace

Result RepackOp::Create(std::unique_ptr<Op>& out, const char** attributes) {
  static const AttributeParser<RepackOp> parser(
      "type", &RepackOp::SetConverterTo, "from", &RepackOp::SetInput0OnChannel0, "input0",
      &RepackOp::SetInput0OnChannel0, "input0_channel0", &RepackOp::SetInput0OnChannel0, "input0_channel1",
      &RepackOp::SetInput0OnChannel1, "input1", &RepackOp::SetInput1OnChannel1, "input1_channel1",
      &RepackOp::SetInput1OnChannel1, "input1_channel0", &RepackOp::SetInput1OnChannel0, "to", &RepackOp::SetTo,
      "size", &RepackOp::SetSize, "options", &RepackOp::SetOptions, nullptr);
  auto op = std::make_unique<RepackOp>();
  RepackOp& made = *op;
  // The reference made still holds after this move, since only the pointer changes hands and the
  // object stays where it is.
  out = std::move(op);
  return parser.ParseAll(made, attributes);
}

Result RepackOp::SetConverterTo(const char* type) {
  if (converter_ != nullptr) {
    return Result(Result::ERROR,
                  FormatString("Can't set multiple converters on a single repack operation! (Repack::SetConverterTo)"));
  }
  // An unknown keyword leaves converter_ null, which Validate and Execute treat as no type given,
  // so the ERROR is the only sign of it.
  converter_ = MakeConverter(type);
  if (converter_ == nullptr) {
    return Result(Result::ERROR, FormatString("Unrecognized attribute \"%s\". (AttributeParser::Parse)",
                                              type != nullptr ? type : ""));
  }
  return Result();
}

// Name and channel are set together, so when several attributes give the same input, the last
// setter called decides both.
Result RepackOp::SetInput(std::string& input, u32& channel, u32 onChannel, const char* name) {
  input = gScriptSymbols.Substitute(name);
  channel = onChannel;
  return Result();
}

Result RepackOp::SetTo(const char* name) {
  to_ = gScriptSymbols.Substitute(name);
  return Result();
}

Result RepackOp::SetSize(const char* size) {
  const std::string text = gScriptSymbols.Substitute(size);
  // As atoll reads it; a number past the range of long long is past 4 GiB as well.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > static_cast<long long>(Converter::kNoSize)) {
    return Result(Result::ERROR, FormatString("The size \"%s\" is 4 GiB or more, which no output can be. "
                                              "(Repack::SetSize)",
                                              text.c_str()));
  }
  // A negative size keeps its low 32 bits: "-1" is no size, as 4294967295 is.
  size_ = static_cast<u32>(value);
  // The number parser stops at the question mark: "1000?" gives a size of 1000 marked approximate,
  // and "?" alone gives 0, also approximate.
  approximate_ = !text.empty() && text.back() == '?';
  return Result();
}

Result RepackOp::SetOptions(const char* options) {
  options_ = gScriptSymbols.Substitute(options);
  return Result();
}

Result RepackOp::Validate() {
  if (to_.empty()) to_ = input0_;
  if (converter_ == nullptr) converter_ = std::make_unique<PassthroughConverter>();
  const int inputs = (input0_.empty() ? 0 : 1) + (input1_.empty() ? 0 : 1);
  if (!converter_->CanTakeInputs(static_cast<u32>(inputs))) {
    return Result(Result::ERROR, FormatString("Converter for \"%s\" cannot take %d input(s). (Repack::Validate)",
                                              ToPosixPath(input0_).c_str(), inputs));
  }
  if (size_ == Converter::kNoSize) {
    return Result(Result::WARNING,
                  FormatString("No size was given for \"%s\". (Repack::Validate)", ToPosixPath(input0_).c_str()));
  }
  return Result();
}

Result RepackOp::CalculateSizeAndDuration() {
  RepackTarget* target = CurrentTarget();
  if (target == nullptr) return NoTarget("Repack::ConflictCheck");
  // Without a size there is nothing to multiply, so the operation counts as one byte with a weight
  // of 1 instead of the 4294967295 bytes that kNoSize would yield.
  if (size_ == Converter::kNoSize || converter_ == nullptr) {
    diskBytes = 1;
    weight = 1.0f;
    return Result();
  }
  const float bytes = static_cast<float>(size_) * converter_->GetSizeFactor() * target->GetSizeFactor();
  // As a float the limit rounds to 4294967296. Products from there up are capped, because
  // converting a float that does not fit a u32 is undefined. A size of 1000 with factors of 1.5
  // and 2 gives 3000.
  diskBytes = bytes <= 0.0f ? 0 : bytes >= kMaxDiskBytes ? 0xFFFFFFFF : static_cast<u32>(bytes);
  weight = static_cast<float>(size_) * converter_->GetTimeFactor() * target->GetDurationFactor();
  return Result();
}

Result RepackOp::ConflictCheck() {
  RepackTarget* target = CurrentTarget();
  if (target == nullptr) return NoTarget("Repack::ConflictCheck");
  return target->ConflictCheckFile(to_.c_str());
}

Result RepackOp::Preflight() {
  RepackTarget* target = CurrentTarget();
  if (target == nullptr) return NoTarget("Repack::RepackEngine");
  return target->PreflightFile(to_.c_str());
}

Result RepackOp::Execute() {
  RepackTarget* target = CurrentTarget();
  if (target == nullptr) return NoTarget("Repack::RepackEngine");
  // Covers an operation that is executed without having been validated.
  if (converter_ == nullptr) converter_ = std::make_unique<PassthroughConverter>();
  const RepackJob job{*target,
                      input0_.c_str(),
                      gInstallerState.GetArchiveStack(input0Channel_),
                      input1_.c_str(),
                      gInstallerState.GetArchiveStack(input1Channel_),
                      to_.c_str(),
                      options_.c_str(),
                      size_,
                      approximate_};
  const Result result = converter_->Repack(job);
  // Only an ERROR inside a nonfatal scope goes on to give up the output; success, a WARNING and a
  // CANCEL are returned as they are.
  if (result.severity != Result::ERROR || !gInstallerState.InNonfatalScope()) return result;
  // The install goes on without this output: what the commit would have put in its place
  // must not replace what is there.
  Result abandoned = target->AbandonOutput(to_.c_str());
  abandoned.Keep(result);
  return abandoned;
}

Result RepackOp::Postflight() {
  RepackTarget* target = CurrentTarget();
  if (target == nullptr) return NoTarget("Repack::RepackEngine");
  return target->PostflightFile(to_.c_str());
}
