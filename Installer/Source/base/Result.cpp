/*
 * Looks labels up by severity, so the table must follow the enum's order.
 */
#include "base/Result.h"

const char* Result::Label(int severityValue) {
  static const char* const kLabels[] = {"SUCCESS", "MESSAGE", "WARNING", "  ERROR", " CANCEL"};
  if (severityValue < SUCCESS || severityValue > CANCEL) return "???????";
  return kLabels[severityValue];
}
