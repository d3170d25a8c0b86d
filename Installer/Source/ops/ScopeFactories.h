// The factories that the operations of the install script share. The scope elements use
// all three: a scope element is a pair of operations, its start tag making one that sets
// a value of the installer state in the phases it acts in, its end tag one that clears the
// value again.
#pragma once

#include <memory>

#include "base/AttributeParser.h"
#include "base/Result.h"
#include "base/TextTemplates.h"
#include "phases/Op.h"

namespace ScopeFactories {

// A start element that takes no attribute: with any, refusal is the ERROR (a localised
// template) and nothing is made.
template <typename T>
Result CreateWithoutAttributes(std::unique_ptr<Op>& out, const char** attributes, const char* refusal) {
  if (attributes != nullptr && attributes[0] != nullptr) return Result(Result::ERROR, FormatLocalized(refusal));
  out = std::make_unique<T>();
  return Result();
}

// A start element with attributes: the operation is handed out also when an attribute is
// refused, and the worst result of its attributes comes back.
template <typename T, typename Parsed>
Result CreateWithAttributes(std::unique_ptr<Op>& out, const char** attributes, const AttributeParser<Parsed>& parser) {
  auto op = std::make_unique<T>();
  Parsed& made = *op;
  out = std::move(op);
  return parser.ParseAll(made, attributes);
}

// An end element: end tags carry no attributes.
template <typename T>
Result CreateEnd(std::unique_ptr<Op>& out) {
  out = std::make_unique<T>();
  return Result();
}

}  // namespace ScopeFactories
