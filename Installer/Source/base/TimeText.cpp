#include "base/TimeText.h"

#include <cstring>
#include <ctime>

namespace {

// ctime's text is 26 bytes; the buffer leaves room for any locale's longer forms.
constexpr size_t kTimeTextSize = 256;

}  // namespace

std::string CurrentTimeText() {
  char text[kTimeTextSize] = {};
  const time_t now = time(nullptr);
  if (ctime_r(&now, text) == nullptr) return "";
  if (char* newline = std::strrchr(text, '\n')) *newline = '\0';
  return text;
}
