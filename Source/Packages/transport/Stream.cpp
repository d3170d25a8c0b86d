#include "Packages/transport/Stream.h"

#include "System/GlobalUse/CoreModules.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// The process-wide part-file suffix and instance number; empty and 0 in this system.
constexpr const char* kPartSuffix = "";
constexpr i32 kInstanceNumber = 0;

const GlobalUse transportUse(CoreModule::kTransport, Transport::DestroyRegistry);

}  // namespace

// Streaming is switched off from start-up and nothing switches it on, so the stream
// registry, its records and their remote reads are left out: no path is ever streamed.
namespace Stream {

bool IsStreamed(const char* /*path*/) { return false; }

void GetPartFileName(char* /*path*/, u32 /*size*/) {}

bool BuildPartFileName(char* out, u32 size, const char* fileName, const char* extension) {
  return BuildPartFileName(out, size, fileName, kPartSuffix, kInstanceNumber, extension);
}

bool BuildPartFileName(char* out, u32 size, const char* fileName, const char* suffix, i32 instance,
                       const char* extension) {
  if (out == nullptr || size == 0) return false;
  char suffixPart[Path::kMaxPath] = "";
  char instancePart[16] = "";
  if (suffix != nullptr && suffix[0] != '\0') String::Format(suffixPart, sizeof suffixPart, ".%s", suffix);
  if (instance > 0) String::Format(instancePart, sizeof instancePart, ".%d", instance);
  const i32 length = String::Format(out, size, "%s%s%s.%s", fileName != nullptr ? fileName : "", suffixPart,
                                    instancePart, extension != nullptr ? extension : "");
  if (length < 0 || static_cast<u32>(length) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace Stream

namespace Transport {

// The scheme-handler registry is made only by streaming, so there is never one to free.
void DestroyRegistry() {}

}  // namespace Transport
