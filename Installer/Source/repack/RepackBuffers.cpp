#include "repack/RepackBuffers.h"

namespace {

// Made before the application starts and never destroyed, so that no converter has to
// ask for 12 MiB while an install runs, and none finds its buffer gone during exit.
InlineBuffer* const gInput = new InlineBuffer();
InlineBuffer* const gSecond = new InlineBuffer();
InlineBuffer* const gOutput = new InlineBuffer();

}  // namespace

namespace RepackBuffers {

InlineBuffer& Input() { return *gInput; }
InlineBuffer& Second() { return *gSecond; }
InlineBuffer& Output() { return *gOutput; }

}  // namespace RepackBuffers
