// Streamed files: files whose content would be fetched on demand from a remote copy into
// a local part file. Streaming is switched off in this system and nothing switches it
// on, so no path is ever streamed and no registry is ever made; what callers see is
// fixed: nothing is streamed, and part-file names keep their rule.
#pragma once

#include "System/Types.h"

namespace Stream {

constexpr char kPartExtension[] = "part";

bool IsStreamed(const char* path);

// Replaces a streamed path by its part file's name; any other path stays as it is.
void GetPartFileName(char* path, u32 size);

// The file's name, ".<suffix>" when a suffix is set, ".<instance>" when the instance
// number is above 0, then ".<extension>". False, with out emptied, when it does not fit.
bool BuildPartFileName(char* out, u32 size, const char* fileName, const char* extension);
bool BuildPartFileName(char* out, u32 size, const char* fileName, const char* suffix, i32 instance,
                       const char* extension);

}  // namespace Stream

namespace Transport {

// The transport module's shutdown ("Quorvane::File::Transport").
void DestroyRegistry();

}  // namespace Transport
