// The time as the logs' headers show it.
#pragma once

#include <string>

// The current local time in ctime's form, without its newline; empty when the time
// cannot be converted.
std::string CurrentTimeText();
