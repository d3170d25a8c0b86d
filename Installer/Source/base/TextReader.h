// TextReader: splits a text into lines of a name and a value, as the symbol table files
// and the patch's list files hold them:
//
//   std::string name = reader.ReadWord();   // up to the first white space
//   std::string value = reader.ReadLine();  // the rest of the line, trailing blanks kept
//
// CR LF, a lone CR and a lone LF each end one line; LF CR ends two. The text belongs to
// the caller and must outlive the reader.
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Types.h"

class TextReader {
 public:
  // Reads from the start of the range; always SUCCESS.
  Result Open(const char* data, u32 size);
  bool AtEnd() const { return position_ >= size_; }
  // The bytes up to the first NUL or white space; then skips the blanks, tabs and NULs that
  // follow, but no line end. Empty when the position stands on white space.
  std::string ReadWord();
  // The bytes up to the line end or the end of the text; the line end is skipped.
  std::string ReadLine();
  // Forgets the range.
  void Close();

  u32 Position() const { return position_; }
  u32 Size() const { return size_; }

 private:
  const char* data_ = nullptr;
  u32 size_ = 0;
  u32 position_ = 0;
};
