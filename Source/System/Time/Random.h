// The core's small random generator, for names that only need to differ (temporary
// folders). Not for anything that must be unpredictable.
#pragma once

#include "System/Types.h"

namespace Random {

// Seeded from Time::GetMilliseconds on first use unless SetSeed came first. Concurrent
// callers each take their own steps of the one sequence.
u32 Next();

// Makes the sequence repeatable; replaces the first-use seed.
void SetSeed(u32 seed);

}  // namespace Random
