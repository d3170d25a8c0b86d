// The core's start-up runs before main in every program linked with the core, whether or
// not the program refers to anything of it: the build asks the linker for this symbol,
// which keeps the start-up's object file in the link.
#pragma once

extern "C" void QuorvaneCoreStartup();
