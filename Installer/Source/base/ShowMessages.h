// The one way collected results reach the user: a list, a headline and one or two
// buttons, answering which button was chosen. When the "errors" option names a file the
// run is unattended: the results are appended to that message log instead, and the
// caller's fixed answer comes back. Called from the main thread and the engine thread
// alike.
#pragma once

#include <vector>

#include "base/Result.h"

// Button texts may carry an '&' accelerator marker, which the window removes and the
// message log keeps. button2 is null for a single button. Answers 1 or 2, or
// unattendedAnswer (1 or 2) in an unattended run.
int ShowMessages(const std::vector<Result>& results, const char* message, const char* button1, const char* button2,
                 int unattendedAnswer);
