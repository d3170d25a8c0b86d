// Data shaped like the game's: it compresses to roughly a third, words with some
// noise between them. The seed varies it from file to file.
#pragma once

#include <vector>

#include "System/Types.h"

inline std::vector<u8> SampleData(u32 size, u32 seed = 0) {
  static const char* const kWords[] = {"texture ", "model ", "sound ", "0x3f2a ", "interface ", "patch "};
  std::vector<u8> data;
  data.reserve(size);
  u32 x = 0x2545F491 ^ seed;
  while (data.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (x % 3 == 0) {
      data.push_back(static_cast<u8>(x >> 24));
    } else {
      for (const char* p = kWords[x % 6]; *p != '\0' && data.size() < size; ++p) data.push_back(static_cast<u8>(*p));
    }
  }
  return data;
}
