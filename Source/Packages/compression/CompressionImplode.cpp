// PKWARE DCL implode: this system only ever reads it.
#include "Packages/compression/Compression.h"

namespace Compression {

bool ImplodeUnsupported(void*, u32* outLength, const void*, u32 inLength, u32* extra, u32) {
  *extra = 0;
  *outLength = inLength;
  return false;
}

}  // namespace Compression
