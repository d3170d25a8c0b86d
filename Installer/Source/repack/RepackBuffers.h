// The three buffers that carry the data of every repack. Each is an InlineBuffer: up to
// 4 MiB lives in its own storage and never allocates, more moves to the heap. They exist
// for the whole process and are shared by all repack operations, which run one at a time
// on the engine thread, so their contents mean something only within one converter call.
#pragma once

#include "System/Memory/Buffers.h"

namespace RepackBuffers {

// The pieces of a plain copy, the loaded input of an Ogg or a self-contained patch
// conversion, the source of a patch, the empty content of an empty file.
InlineBuffer& Input();
// The loaded patch, the decoded WAV file, the output of a self-contained patch.
InlineBuffer& Second();
// The output of a patch applied to its source.
InlineBuffer& Output();

}  // namespace RepackBuffers
