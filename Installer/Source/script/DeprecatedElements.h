// The deprecated elements of older install scripts and the elements they stand for:
//
//   <move from="F" to="T" optional="1"/> is
//     <delete type="file" path="F" optional="1" __use_source_path__="1"/>
//     <repack_into type="file"><nonfatal><repack input0="F" to="T" size="1?"/></nonfatal></repack_into>
//   (the nonfatal scope only when optional is a number other than 0);
//
//   <copy from="F" to="T" size="S" type_and_creator="TC" conflict="C" uninstall="U"/> is
//     <repack_into type="file" conflict="C" uninstall="U" options="type_and_creator/TC">
//     <repack input0="F" to="T" size="S"/></repack_into>
//   (<extract> is the same; "input0" may stand for "from", and of the two the later wins).
//
// Attributes whose values are empty are left out. Each value is expanded through the
// script symbols here, and the element it lands in expands it again, so a symbol whose
// value holds another placeholder goes one level deeper than in an element written
// directly. Scripts rely on that, so it stays.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"

struct SynthesizedElement {
  bool isEnd = false;
  const char* name = nullptr;
  std::vector<std::string> attributes;  // name, value, name, value, ...

  // The attributes as the XML reader gives them: name, value, ..., ended by a null name.
  // The pointers live as long as this element.
  std::vector<const char*> Array() const;
};

struct ElementRewrite {
  // SUCCESS, or the ERROR of an attribute that the deprecated element does not have; then
  // there are no elements and nothing is to be made.
  Result refusal;
  std::vector<SynthesizedElement> elements;  // in document order
};

// The WARNING that each use gives, also inside a skipped branch.
Result MoveDeprecation(int line);
Result CopyDeprecation(int line);

ElementRewrite RewriteMove(const char** attributes);
ElementRewrite RewriteCopy(const char** attributes);
