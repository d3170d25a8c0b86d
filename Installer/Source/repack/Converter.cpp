/*
 * Chooses a converter by its type keyword and provides the two steps converters can share: reading
 * an input whole into a buffer, and writing a buffer out as one complete output. Both steps return
 * at once when their open fails, and otherwise keep the worst result, so a warning from the open
 * survives a good read or write.
 */
#include "repack/Converter.h"

#include "base/KeywordMap.h"
#include "repack/Converters.h"

namespace {

enum ConverterType : unsigned { kRaw, kEmptyFile, kVRKCopy, kDeleteMarker, kOgg, kPatch, kCopyPatch };

const KeywordMap& ConverterTypes() {
  static const KeywordMap types("raw", kRaw, "emptyfile", kEmptyFile, "vrkcopy", kVRKCopy, "deletemarker",
                                kDeleteMarker, "ogg", kOgg, "patch", kPatch, "copypatch", kCopyPatch, nullptr);
  return types;
}

}  // namespace

// Each call makes a new object that the caller owns. A new kind needs an enum value, a keyword
// pair and a case here; without the case its keyword is found but still yields null.
std::unique_ptr<Converter> MakeConverter(const char* type) {
  unsigned found = 0;
  if (type == nullptr || !ConverterTypes().Lookup(type, found)) return nullptr;
  switch (found) {
    case kRaw:
      return std::make_unique<PassthroughConverter>();
    case kEmptyFile:
      return std::make_unique<EmptyFileConverter>();
    case kVRKCopy:
      return std::make_unique<VRKCopyConverter>();
    case kDeleteMarker:
      return std::make_unique<DeleteMarkerConverter>();
    case kOgg:
      return std::make_unique<OggConverter>();
    case kPatch:
      return std::make_unique<PatchConverter>();
    case kCopyPatch:
      return std::make_unique<CopyPatchConverter>();
  }
  return nullptr;
}

Result Converter::Load(const char* name, const ArchiveStack& stack, RepackInput& input, InlineBuffer& buffer) {
  Result result = input.Open(name, stack);
  if (result.IsError()) return result;
  result.Keep(input.ReadAll(buffer, "Converter::Load"));
  return result;
}

Result Converter::WriteToTarget(RepackTarget& target, const InlineBuffer& buffer, const char* to, const char* source,
                                const char* options) {
  Result result = target.Open(to, source, buffer.Count(), options);
  if (result.IsError()) return result;
  // An empty buffer skips the write but is still opened with size 0 and closed, which completes an
  // empty output.
  if (buffer.Count() > 0) result.Keep(target.Write(buffer.Data(), buffer.Count()));
  // A WARNING (type codes that could not be set) leaves a sound output, which stands.
  result.Keep(result.IsError() ? target.Abort() : target.Close());
  return result;
}
