// Result: how every engine, patch-support and shell operation reports back. There are no
// exceptions; a caller keeps the worst result it has seen and stops above WARNING.
#pragma once

#include <string>

struct Result {
  enum Severity : int { SUCCESS = 0, MESSAGE = 1, WARNING = 2, ERROR = 3, CANCEL = 4 };

  int severity = SUCCESS;
  std::string message;  // for the user, usually already expanded; may be empty
  // An ERROR that a nonfatal scope must not soften: a failed archive signature stops the
  // install whatever scope the archive was opened in.
  bool alwaysFatal = false;

  Result() = default;
  explicit Result(int severityValue) : severity(severityValue) {}
  Result(int severityValue, const std::string& text) : severity(severityValue), message(text) {}

  static Result Fatal(const std::string& text) {
    Result result(ERROR, text);
    result.alwaysFatal = true;
    return result;
  }

  // ERROR or CANCEL: the phase, load or generation stops.
  bool IsError() const { return severity > WARNING; }

  // The keep-the-worst rule: a later result of equal or higher severity replaces the kept
  // one, so of several results of one severity the last wins.
  void Keep(const Result& later) {
    if (later.severity >= severity) *this = later;
  }

  // The fixed seven-character label of a severity, as the message log prints it.
  static const char* Label(int severityValue);

  // The same result, softened to a WARNING if it was worse: after the commit nothing may
  // fail the install any more.
  static Result AtMostWarning(Result result) {
    if (result.severity > WARNING) result.severity = WARNING;
    return result;
  }
};
