// What the launcher needs from a bundle's Info.plist.
#pragma once

#include "System/Types.h"

namespace Process {

// The bundle's CFBundleExecutable, read from <bundle>/Contents/Info.plist (XML or
// binary); false when the file, the key or room for it is missing.
bool ReadBundleExecutable(const char* bundle, char* out, u32 size);

}  // namespace Process
