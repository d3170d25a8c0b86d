// A small registry of typed values under three roots, kept in text preference files.
// Values are cached: a preference file is read the first time one of its values is
// needed, and nothing reaches the disk before VRegCompatFlush, which the application
// calls once when it terminates. There is no lock: one thread at a time.
#pragma once

#include "System/Types.h"

// Root flags of every call; with neither bit the root is "Current User".
constexpr u32 kVRegRootVantorlink = 0x2;
constexpr u32 kVRegRootLocalMachine = 0x4;

// Every value function takes (key name, value name, flags, ...). A null name stops the
// program; an empty name, or one the files cannot hold safely, returns false.
bool VRegSaveValue(const char* keyName, const char* valueName, u32 flags, u32 number);
bool VRegSaveString(const char* keyName, const char* valueName, u32 flags, const char* text);
bool VRegSaveData(const char* keyName, const char* valueName, u32 flags, const void* data, u32 size);
// True only for a string value; cut to bufferSize - 1 characters and terminated.
bool VRegLoadString(const char* keyName, const char* valueName, u32 flags, char* buffer, u32 bufferSize);
// True only for a binary value. With a buffer and a non-zero size, copies what fits and
// reports the number copied; otherwise reports the stored size.
bool VRegLoadData(const char* keyName, const char* valueName, u32 flags, void* buffer, u32 bufferSize,
                  u32* outSize);
// True also when the value does not exist.
bool VRegDeleteValue(const char* keyName, const char* valueName, u32 flags);

// Writes every cached value back to its preference file and empties the cache.
void VRegCompatFlush();
