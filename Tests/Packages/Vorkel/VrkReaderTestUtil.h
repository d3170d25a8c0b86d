// Small helpers shared by the reader's tests.
#pragma once

#include <string>
#include <vector>

#include "Packages/Vorkel/VrkFileImage.h"
#include "Packages/Vorkel/VrkMemoryUnit.h"
#include "System/Error/Error.h"

namespace VrkTest {

// The texts on the calling thread's error stack, newest first.
inline std::vector<std::string> ErrorTexts() {
  std::vector<std::string> texts;
  for (const ErrorRecord* record = Error::GetStack(); record != nullptr; record = record->next) {
    texts.push_back(record->text != nullptr ? record->text : "");
  }
  return texts;
}

inline bool StackHolds(const std::string& text) {
  for (const std::string& t : ErrorTexts()) {
    if (t == text) return true;
  }
  return false;
}

// Changes one block table entry of an image built by BuildImage.
template <typename Change>
void PatchBlock(std::vector<u8>* bytes, u32 index, Change change) {
  const VRKHeader h = Vrk::DecodeHeader(bytes->data());
  u8* table = bytes->data() + h.blockTablePos;
  const u32 size = h.blockTableSize * 16;
  Vrk::DecryptBlock(table, size, Vrk::kBlockTableKey);
  VRKBlockEntry entry = Vrk::DecodeBlockEntry(table + index * 16);
  change(&entry);
  Vrk::EncodeBlockEntry(entry, table + index * 16);
  Vrk::EncryptBlock(table, size, Vrk::kBlockTableKey);
}

// Reads the whole file through VFileReadFile in pieces of chunk bytes.
inline bool ReadInChunks(VFileArchiveHandle archive, const char* name, u32 chunk, std::vector<u8>* out) {
  out->clear();
  VFileFileHandle file = nullptr;
  if (VFileOpenFileEx(archive, name, 0, &file) == 0) return false;
  std::vector<u8> piece(chunk);
  bool ok = true;
  for (;;) {
    u32 got = 0;
    if (!VFileReadFile(file, piece.data(), chunk, &got)) {
      ok = false;
      break;
    }
    out->insert(out->end(), piece.begin(), piece.begin() + got);
    if (got < chunk) break;
  }
  IOUnit::Release(file);
  return ok;
}

}  // namespace VrkTest
