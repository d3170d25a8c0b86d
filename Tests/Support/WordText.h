// Compressible sample data: words drawn from a small vocabulary with a fixed seed.
#pragma once

#include <random>
#include <vector>

#include "System/Types.h"

inline std::vector<u8> WordText(u32 count, u32 seed) {
  static const char* const kWords[] = {"sector ", "archive ", "patch ", "zero ", "run ", "block "};
  std::mt19937 generator(seed);
  std::vector<u8> bytes;
  while (bytes.size() < count) {
    for (const char* c = kWords[generator() % 6]; *c && bytes.size() < count; ++c) bytes.push_back(*c);
  }
  return bytes;
}
