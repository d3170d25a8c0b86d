// What the completion notification needs of the platform.
#pragma once

#include <string>

#include "System/Types.h"

// Hands the notification to the notification service of the session's bus (the one at
// busAddress, which the process's environment names) and waits at most waitMilliseconds
// for it to be taken. False, with the reason, when it was not.
bool ShowDesktopNotification(const std::string& busAddress, const std::string& title, const std::string& message,
                             u32 waitMilliseconds, std::string* reason);

// Whether a notification handed over earlier is still waiting for the service. Tests
// wait for it to end so that one test's stuck service does not turn away the next.
bool IsDesktopNotificationPending();

// Writes the bell to terminal when it is a terminal; false when it is not, or the write
// failed.
bool RingTerminalBell(int terminal);
