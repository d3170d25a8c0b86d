#include "app/Accelerator.h"

#include <cctype>

#include "app/PrintableText.h"

namespace {

// The length in bytes of the character at offset, 0 at the end of the title.
size_t CharacterLength(const std::string& title, size_t offset) {
  if (offset >= title.size()) return 0;
  return DecodeUtf8(std::string_view(title).substr(offset)).length;
}

}  // namespace

std::string StripAccelerator(const std::string& title) {
  const size_t marker = title.find('&');
  if (marker == std::string::npos) return title;
  const size_t keyLength = CharacterLength(title, marker + 1);
  const size_t close = marker + 1 + keyLength;
  const bool group =
      marker > 0 && title[marker - 1] == '(' && keyLength > 0 && close < title.size() && title[close] == ')';
  std::string stripped = title;
  if (group)
    stripped.erase(marker - 1, close - marker + 2);
  else
    stripped.erase(marker, 1);
  return stripped;
}

std::string AcceleratorKey(const std::string& title) {
  const size_t marker = title.find('&');
  if (marker == std::string::npos) return "";
  const size_t keyLength = CharacterLength(title, marker + 1);
  if (keyLength == 0) return "";
  const std::string key = title.substr(marker + 1, keyLength);
  // Letters of other scripts count as letters; ASCII punctuation and blanks do not.
  if (keyLength == 1 && !std::isalnum(static_cast<unsigned char>(key[0]))) return "";
  return key;
}
