// How the install script reader decides, while it reads, which elements become
// operations: each `if` element opens a branch that is true or false, `else` turns the
// innermost branch over, and elements are skipped while any open branch is false. A
// skipped branch therefore creates nothing.
//
// What a branch holds follows from that: elements directly inside `if`, inside `then`,
// and after the end of `else` belong to the true branch; elements inside `else` to the
// false one. `then` changes nothing.
#pragma once

#include <vector>

#include "base/Result.h"
#include "phases/Conditions.h"

// The value of one `if` element, folded from its attributes strictly left to right with
// no precedence, starting from false: an and-form written first always gives false.
//   true_condition, or_true_condition[1-9]       v = v or  IsTrue(name)
//   false_condition, or_false_condition[1-9]     v = v or !IsTrue(name)
//   and_true_condition[1-9]                      v = v and  IsTrue(name)
//   and_false_condition[1-9]                     v = v and !IsTrue(name)
// The numbered forms exist because an XML element cannot repeat an attribute. Values are
// condition names taken verbatim, never expanded.
class ConditionEvaluator {
 public:
  explicit ConditionEvaluator(const Conditions& conditions) : conditions_(conditions) {}

  // attributes: name, value, ..., ended by a null name, as the XML reader gives them.
  // Every known attribute is applied, also after an unknown one, which is an ERROR.
  Result Evaluate(const char** attributes);
  bool Value() const { return value_; }

 private:
  Result OrTrue(const char* name);
  Result OrFalse(const char* name);
  Result AndTrue(const char* name);
  Result AndFalse(const char* name);

  const Conditions& conditions_;
  bool value_ = false;
};

// One entry per open `if`, innermost last, each telling whether the branch being read is
// false; below them the script's top level, which a stray `else` turns over like any
// branch. The stack grows with the nesting, so any depth keeps its answers.
//
// The script reader calls IsSkipping first in every element handler. The `if` and `else`
// handlers run also inside a skipped branch, so the stack stays balanced.
class ConditionStack {
 public:
  ConditionStack();

  bool IsSkipping() const { return falseBranches_ > 0; }
  // Open `if` elements.
  size_t Depth() const { return branches_.size() - 1; }

  // Evaluates the attributes and opens the branch. An unknown attribute gives its ERROR,
  // and the branch is opened all the same, on what the known attributes gave, so that the
  // element's end closes this branch and not the one around it.
  Result StartIf(const char** attributes, const Conditions& conditions = gConditions);
  Result EndIf();
  Result StartElse();
  Result EndElse();

 private:
  void Push(bool isFalse);
  void FlipInnermost();

  std::vector<bool> branches_;  // true: that branch is false
  size_t falseBranches_ = 0;
};
