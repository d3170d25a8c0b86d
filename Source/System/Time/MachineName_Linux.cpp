#include <limits.h>
#include <unistd.h>

#include "System/String/String.h"
#include "System/Time/SystemInfo.h"

namespace System {

namespace {

constexpr const char* kUnknownMachine = "<unknown>";

}  // namespace

void GetMachineName(char* buffer, u32 size) {
  char name[HOST_NAME_MAX + 1] = {};
  // gethostname need not terminate a name it had to cut.
  const bool known = gethostname(name, sizeof name - 1) == 0 && name[0] != '\0';
  String::Copy(buffer, known ? name : kUnknownMachine, size);
}

}  // namespace System
