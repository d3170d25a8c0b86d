// For tests: gives a command-line option a value for the lifetime of one object, as the
// option parser would, and puts back what was there before.
#pragma once

#include <string>

#include "app/StartupState.h"

class ScopedStartupOption {
 public:
  ScopedStartupOption(StartupOption option, const char* value)
      : slot_(gStartupOptions[static_cast<int>(option)]), previous_(slot_), value_(value != nullptr ? value : "") {
    slot_ = value != nullptr ? value_.c_str() : nullptr;
  }
  ~ScopedStartupOption() { slot_ = previous_; }
  ScopedStartupOption(const ScopedStartupOption&) = delete;
  ScopedStartupOption& operator=(const ScopedStartupOption&) = delete;

 private:
  const char*& slot_;
  const char* previous_;
  std::string value_;
};
