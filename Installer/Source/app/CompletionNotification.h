// Telling the user that an install has completed. NotifyUserOfCompletion hands the
// engine's call to the current front end, and every front end sends it on through here,
// so that a run in a terminal and a run without one tell the desktop alike.
#pragma once

#include <string>

#include "System/Types.h"

// How long the desktop's notification service is given to take a notification. It is
// usually a matter of milliseconds; a service that is started on demand needs longer.
constexpr u32 kNotificationServiceWaitMilliseconds = 3000;

struct CompletionNotificationOptions {
  int terminal = 2;  // where the bell rings, when it is a terminal: standard error
  u32 serviceWaitMilliseconds = kNotificationServiceWaitMilliseconds;
};

struct CompletionNotice {
  enum class Delivery {
    kDesktop,  // the notification service took the notification
    kBell,     // the terminal's bell rang instead
    kNone,     // neither was possible: no service and no terminal
  };
  Delivery delivery;
  // Why the desktop was not told; "" when it was, or when the session has no bus.
  std::string reason;
};

// Shows title (the product's name, which also names the sender; the application's name
// when it is empty) and message through the desktop's notification service, when the
// session has a bus (DBUS_SESSION_BUS_ADDRESS is set) and the service takes it within the
// wait. Otherwise the bell rings on the terminal, when options.terminal is one. Never
// waits longer than the wait, whatever the service does; a request still pending then is
// left to end on its own, and one made meanwhile goes to the bell at once. Any thread.
CompletionNotice DeliverCompletionNotification(const char* title, const char* message,
                                               const CompletionNotificationOptions& options = {});
