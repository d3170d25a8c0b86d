/*
 * Takes the system release from uname, "" when the call fails.
 */
#include <sys/utsname.h>

#include "app/SystemVersion.h"

std::string GetSystemRelease() {
  struct utsname names;
  if (uname(&names) != 0) return "";
  return names.release;
}
