// The operations by which the install script speaks:
//   <flunk message="..."/>     refuses the install with the text as an ERROR;
//   <warn message="..."/>      lists the text as a WARNING that the user confirms before
//                              the install starts;
//   <log message="..."/>       writes the text to the install log as a MESSAGE;
//   <progress message="..."/>  shows the text on the progress window's status line when
//                              the install reaches it.
// The first three speak when the script is validated, before anything is planned or
// written, so a refusal costs nothing; progress speaks in Execute, between the operations
// before and after it. Their end tags make no operation.
//
// A message is expanded through the script symbols once, when the script is loaded, and
// is never used as a format: it reaches the log and the windows only as text.
//
// Each class's Create is the script reader's factory for its element: it hands out the
// new operation in out, also when an attribute is refused, and returns the worst result
// of its attributes.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"

class MessageOp : public Op {
 public:
  // The stored text with the class's severity; SUCCESS without text when the element had
  // no message.
  Result Validate() override { return message_; }
  Result Execute() override { return Result(); }

  // The message attribute: the class decides the severity.
  virtual Result SetMessage(const char* text) = 0;

 protected:
  MessageOp() = default;

  template <typename T>
  static Result CreateAs(std::unique_ptr<Op>& out, const char** attributes);
  Result StoreMessage(Result::Severity severity, const char* text);

 private:
  Result ParseAttributes(const char** attributes);

  Result message_;
};

class FlunkOp final : public MessageOp {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);
  Result SetMessage(const char* text) override { return StoreMessage(Result::ERROR, text); }
};

class WarnOp final : public MessageOp {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);
  Result SetMessage(const char* text) override { return StoreMessage(Result::WARNING, text); }
};

class LogOp final : public MessageOp {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);
  Result SetMessage(const char* text) override { return StoreMessage(Result::MESSAGE, text); }
};

class ProgressOp final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return Result(); }
  // Posts the status text without waiting for the window.
  Result Execute() override;

  // The message attribute; without one the status line is emptied.
  Result SetMessage(const char* text);

 private:
  std::string statusText_;
};
