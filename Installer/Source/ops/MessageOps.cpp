#include "ops/MessageOps.h"

#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "ops/ScopeFactories.h"
#include "phases/ProgressWindow.h"

template <typename T>
Result MessageOp::CreateAs(std::unique_ptr<Op>& out, const char** attributes) {
  auto op = std::make_unique<T>();
  MessageOp& made = *op;
  out = std::move(op);
  return made.ParseAttributes(attributes);
}

Result MessageOp::ParseAttributes(const char** attributes) {
  // One table for the three classes: the entry is the virtual slot, so each class stores
  // its own severity.
  static const AttributeParser<MessageOp> parser("message", &MessageOp::SetMessage, nullptr);
  return parser.ParseAll(*this, attributes);
}

Result MessageOp::StoreMessage(Result::Severity severity, const char* text) {
  // Not through the message table: the script's text is shown as the script wrote it.
  message_ = Result(severity, gScriptSymbols.Substitute(text));
  return Result();
}

Result FlunkOp::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return CreateAs<FlunkOp>(out, attributes);
}

Result WarnOp::Create(std::unique_ptr<Op>& out, const char** attributes) { return CreateAs<WarnOp>(out, attributes); }

Result LogOp::Create(std::unique_ptr<Op>& out, const char** attributes) { return CreateAs<LogOp>(out, attributes); }

Result ProgressOp::Create(std::unique_ptr<Op>& out, const char** attributes) {
  static const AttributeParser<ProgressOp> parser("message", &ProgressOp::SetMessage, nullptr);
  return ScopeFactories::CreateWithAttributes<ProgressOp>(out, attributes, parser);
}

Result ProgressOp::Execute() {
  SetStatusText(statusText_);
  return Result();
}

Result ProgressOp::SetMessage(const char* text) {
  statusText_ = gScriptSymbols.Substitute(text);
  return Result();
}
