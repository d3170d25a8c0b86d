/*
 * Works out whether an `if` element holds and tracks the branches the script is in. The evaluator
 * folds an element's attributes into one value, each handler combining it with one condition. The
 * stack pushes the opposite of that value, so an entry of true marks a false branch, and counts
 * those entries as it goes. An else flips the innermost entry at its start and again at its end,
 * so both must come before the end of its `if`.
 */
#include "phases/ConditionsEvaluation.h"

#include "base/AttributeParser.h"

Result ConditionEvaluator::OrTrue(const char* name) {
  value_ = value_ || conditions_.IsTrue(name);
  return Result();
}

Result ConditionEvaluator::OrFalse(const char* name) {
  value_ = value_ || !conditions_.IsTrue(name);
  return Result();
}

Result ConditionEvaluator::AndTrue(const char* name) {
  value_ = value_ && conditions_.IsTrue(name);
  return Result();
}

Result ConditionEvaluator::AndFalse(const char* name) {
  value_ = value_ && !conditions_.IsTrue(name);
  return Result();
}

Result ConditionEvaluator::Evaluate(const char** attributes) {
  using E = ConditionEvaluator;
  // Built at the first call and used by all later ones; the evaluator to work on is passed in at
  // parsing. XML allows an attribute name once in an element, so the numbered names let one
  // element test several conditions of a kind.
  static const AttributeParser<E> parser(
      "true_condition", &E::OrTrue, "or_true_condition", &E::OrTrue,  //
      "or_true_condition1", &E::OrTrue, "or_true_condition2", &E::OrTrue, "or_true_condition3", &E::OrTrue,
      "or_true_condition4", &E::OrTrue, "or_true_condition5", &E::OrTrue, "or_true_condition6", &E::OrTrue,
      "or_true_condition7", &E::OrTrue, "or_true_condition8", &E::OrTrue, "or_true_condition9", &E::OrTrue,

      "false_condition", &E::OrFalse, "or_false_condition", &E::OrFalse,  //
      "or_false_condition1", &E::OrFalse, "or_false_condition2", &E::OrFalse, "or_false_condition3", &E::OrFalse,
      "or_false_condition4", &E::OrFalse, "or_false_condition5", &E::OrFalse, "or_false_condition6", &E::OrFalse,
      "or_false_condition7", &E::OrFalse, "or_false_condition8", &E::OrFalse, "or_false_condition9", &E::OrFalse,

      "and_true_condition", &E::AndTrue,  //
      "and_true_condition1", &E::AndTrue, "and_true_condition2", &E::AndTrue, "and_true_condition3", &E::AndTrue,
      "and_true_condition4", &E::AndTrue, "and_true_condition5", &E::AndTrue, "and_true_condition6", &E::AndTrue,
      "and_true_condition7", &E::AndTrue, "and_true_condition8", &E::AndTrue, "and_true_condition9", &E::AndTrue,

      "and_false_condition", &E::AndFalse,  //
      "and_false_condition1", &E::AndFalse, "and_false_condition2", &E::AndFalse, "and_false_condition3", &E::AndFalse,
      "and_false_condition4", &E::AndFalse, "and_false_condition5", &E::AndFalse, "and_false_condition6", &E::AndFalse,
      "and_false_condition7", &E::AndFalse, "and_false_condition8", &E::AndFalse, "and_false_condition9", &E::AndFalse,
      nullptr);
  // The start value suits the "or" handlers. An "and" handler that runs before one of them has
  // made the value true leaves it false, so an element with "and" attributes alone is false.
  value_ = false;
  return parser.ParseAll(*this, attributes);
}

// One entry for the top level, which is not a false branch.
ConditionStack::ConditionStack() : branches_{false} {}

// falseBranches_ must match the number of true entries, so each change to the entries adjusts it
// as well.
void ConditionStack::Push(bool isFalse) {
  branches_.push_back(isFalse);
  if (isFalse) ++falseBranches_;
}

void ConditionStack::FlipInnermost() {
  const bool isFalse = !branches_.back();
  branches_.back() = isFalse;
  if (isFalse) {
    ++falseBranches_;
  } else {
    --falseBranches_;
  }
}

Result ConditionStack::StartIf(const char** attributes, const Conditions& conditions) {
  ConditionEvaluator evaluator(conditions);
  const Result result = evaluator.Evaluate(attributes);
  // Pushed even when the evaluation reports an error, so that the matching end finds its own entry
  // and not that of an outer `if`.
  Push(!evaluator.Value());
  return result;
}

Result ConditionStack::EndIf() {
  // The top level stays: an end without its start cannot close it.
  if (Depth() == 0) return Result();
  // The count is corrected while the entry can still be read.
  if (branches_.back()) --falseBranches_;
  branches_.pop_back();
  return Result();
}

Result ConditionStack::StartElse() {
  FlipInnermost();
  return Result();
}

// Undoes the flip of the start: for a true `if` the entry goes false, true, false, and what
// follows the else belongs to the `if` again.
Result ConditionStack::EndElse() {
  FlipInnermost();
  return Result();
}
