/*
 * Rewrites the attributes of an old move, copy or extract element as a sequence of elements built
 * around repack_into and repack. ReadSlots first expands the values and sorts them by name into
 * slots, and the rewriters then assemble the new elements from those slots. An unknown attribute
 * comes back as the rewrite's refusal, with no elements beside it. The deprecation warnings are
 * made by functions of their own and are not part of a rewrite, so a caller has to ask for them
 * separately.
 */
#include "script/DeprecatedElements.h"

#include <cstddef>
#include <cstdlib>

#include "base/GlobalSymbols.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"

namespace {

// The last enumerator is the number of slots: it sizes the array that ReadSlots fills and bounds
// the index there, so new slots go before it.
enum MoveSlot : unsigned { kMoveFrom, kMoveTo, kMoveOptional, kMoveSlots };
enum CopySlot : unsigned {
  kCopyFrom,
  kCopyTo,
  kCopySize,
  kCopyTypeAndCreator,
  kCopyConflict,
  kCopyUninstall,
  kCopySlots
};

// Each value, expanded once, into the slot of its name. A name that the element does not
// have refuses the whole element, at once.
template <size_t N>
Result ReadSlots(const KeywordMap& names, const char** attributes, std::string (&slots)[N], const char* where) {
  // No attribute array counts as no attributes: the slots stay empty and the result is no error.
  if (attributes == nullptr) return Result();
  // Names and values alternate, and a null in a name's place ends the array.
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    unsigned slot = 0;
    if (!names.Lookup(attributes[i], slot) || slot >= N) {
      return Result(Result::ERROR,
                    FormatLocalized("Unrecognized attribute \"%s\". {ContactTechSupport} (%s)", attributes[i], where));
    }
    // When two attributes share a slot, the later one wins.
    slots[slot] = gScriptSymbols.Substitute(attributes[i + 1]);
  }
  return Result();
}

// A decimal number from the text's start, as the script's flags are read; strtoll keeps a
// number too large for an int defined, where atoi would not.
bool IsNonZero(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10) != 0; }

SynthesizedElement Start(const char* name) { return SynthesizedElement{false, name, {}}; }
SynthesizedElement End(const char* name) { return SynthesizedElement{true, name, {}}; }

// Leaves out an attribute with an empty value, so the rewriters can pass on each slot without
// testing it. A missing attribute and an empty one therefore give the same rewritten element.
void Add(SynthesizedElement& element, const char* name, const std::string& value) {
  if (value.empty()) return;
  element.attributes.emplace_back(name);
  element.attributes.push_back(value);
}

}  // namespace

// The pointers borrow the strings of this element, so the array is valid only while the element
// lives and its attributes stay unchanged. The extra place is for the closing null, which gives
// the layout that ReadSlots reads.
std::vector<const char*> SynthesizedElement::Array() const {
  std::vector<const char*> array;
  array.reserve(attributes.size() + 1);
  for (const std::string& text : attributes) array.push_back(text.c_str());
  array.push_back(nullptr);
  return array;
}

Result MoveDeprecation(int line) {
  return Result(Result::WARNING, FormatLocalized("The <move> tag is deprecated. (Used on line %d of the installer file "
                                                 "list.) {ContactTechSupport} (FileListParser::SynthesizeMoveOp)",
                                                 line));
}

Result CopyDeprecation(int line) {
  return Result(Result::WARNING,
                FormatLocalized("The <copy> and <extract> tags are deprecated. (Used on line %d of the installer file "
                                "list.) {ContactTechSupport} (FileListParser::SynthesizeCopyOp)",
                                line));
}

// With optional="1" the sequence is delete, repack_into, nonfatal, repack, end of nonfatal, end of
// repack_into; without it the two nonfatal elements are missing. The delete and repack elements
// get no end element here.
ElementRewrite RewriteMove(const char** attributes) {
  static const KeywordMap names("from", kMoveFrom, "to", kMoveTo, "optional", kMoveOptional, nullptr);
  ElementRewrite rewrite;
  std::string slots[kMoveSlots];
  rewrite.refusal = ReadSlots(names, attributes, slots, "FileListParser::SynthesizeMoveOp");
  if (rewrite.refusal.IsError()) return rewrite;
  const std::string& from = slots[kMoveFrom];
  const bool optional = IsNonZero(slots[kMoveOptional]);

  // The deletion is only planned here and done by the commit, after the copy has read
  // the file, so it may stand first.
  SynthesizedElement removal = Start("delete");
  Add(removal, "type", "file");
  Add(removal, "path", from);
  // The deletion receives the attribute's text as given, while the copy has its flag expressed by
  // the nonfatal pair.
  Add(removal, "optional", slots[kMoveOptional]);
  Add(removal, "__use_source_path__", "1");
  rewrite.elements.push_back(removal);

  SynthesizedElement target = Start("repack_into");
  Add(target, "type", "file");
  rewrite.elements.push_back(target);
  if (optional) rewrite.elements.push_back(Start("nonfatal"));
  SynthesizedElement copy = Start("repack");
  Add(copy, "input0", from);
  Add(copy, "to", slots[kMoveTo]);
  Add(copy, "size", "1?");
  rewrite.elements.push_back(copy);
  // Must follow the same condition as the start above, and come before the end of repack_into, to
  // keep the nesting balanced.
  if (optional) rewrite.elements.push_back(End("nonfatal"));
  rewrite.elements.push_back(End("repack_into"));
  return rewrite;
}

ElementRewrite RewriteCopy(const char** attributes) {
  // "from" and "input0" are two names for one slot, so either spelling ends up as the input0 of
  // the repack element.
  static const KeywordMap names("from", kCopyFrom, "input0", kCopyFrom, "to", kCopyTo, "size", kCopySize,
                                "type_and_creator", kCopyTypeAndCreator, "conflict", kCopyConflict, "uninstall",
                                kCopyUninstall, nullptr);
  ElementRewrite rewrite;
  std::string slots[kCopySlots];
  rewrite.refusal = ReadSlots(names, attributes, slots, "FileListParser::SynthesizeCopyOp");
  if (rewrite.refusal.IsError()) return rewrite;
  const std::string& typeAndCreator = slots[kCopyTypeAndCreator];

  SynthesizedElement target = Start("repack_into");
  Add(target, "type", "file");
  Add(target, "conflict", slots[kCopyConflict]);
  Add(target, "uninstall", slots[kCopyUninstall]);
  // Codes of "TEXTttxt" become "type_and_creator/TEXTttxt", one key and value pair in the form
  // that RepackTargetOptions::Parse splits. Without codes the empty string makes Add drop the
  // options attribute, where the bare prefix would be a key without a value.
  Add(target, "options", typeAndCreator.empty() ? std::string() : "type_and_creator/" + typeAndCreator);
  rewrite.elements.push_back(target);
  SynthesizedElement copy = Start("repack");
  Add(copy, "input0", slots[kCopyFrom]);
  Add(copy, "to", slots[kCopyTo]);
  // The size is handed on as the script gave it, and left out when it gave none, unlike the fixed
  // text that RewriteMove uses.
  Add(copy, "size", slots[kCopySize]);
  rewrite.elements.push_back(copy);
  rewrite.elements.push_back(End("repack_into"));
  return rewrite;
}
