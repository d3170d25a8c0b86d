// Seams for the tests of the installer's string helpers.
#pragma once

#include "System/Types.h"

// Makes Random32's sequence repeatable: the next call steps from this state.
void SeedRandom32ForTesting(u32 state);
