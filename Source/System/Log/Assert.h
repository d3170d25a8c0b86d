// Reports a programming error and stops the program. The line goes to standard error
// and to Errors/Assert.log beside the application, so that a failure on a player's
// machine leaves a trace even when nobody watched the terminal.
#pragma once

#include "System/Types.h"

namespace Assert {

[[noreturn]] void Fail(const char* expression, const char* message, const char* sourceFile, i32 line);
[[noreturn]] void Fail(const char* expression, const char* sourceFile, i32 line);

// Stops in an attached debugger; does nothing when none is attached.
void BreakIntoDebugger();

}  // namespace Assert

#define QUORVANE_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : Assert::Fail(#expression, __FILE__, __LINE__))
