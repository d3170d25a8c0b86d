// FileListParser: reads the install script, whose elements are operations, and appends
// the operations to an op list in document order: one for most start tags, and a closing
// one for the end tags of scope elements. While it reads it decides the script's `if`
// sections, so a skipped branch creates nothing; it records `replace` symbols in the
// script symbols for the elements that follow; and it turns the deprecated `move`,
// `copy` and `extract` into the elements that replaced them (DeprecatedElements.h).
//
// The reader checks no nesting: any element may hold any other, and the operations
// check their scopes when the script is validated. Errors do not stop the reading:
// every element is processed and the load returns the worst result. An operation made
// from a refused attribute is appended all the same, so the op list owns everything
// the reader made, also when the load fails.
//
// LoadInstallerFileList (InstallerFileList.h) is the engine's way in; a parser object
// serves one load.
#pragma once

#include <memory>
#include <utility>

#include "base/Result.h"
#include "base/TextTemplates.h"
#include "phases/ConditionsEvaluation.h"
#include "phases/Op.h"
#include "phases/OpList.h"
#include "tables/XMLParser.h"

struct ElementRewrite;

class FileListParser : public XMLParser {
 public:
  // The op list must outlive the parser.
  explicit FileListParser(OpList& ops) : ops_(ops) {}

 protected:
  Result BeginDocument() override { return Result(); }
  // Through the start tags' element table; a name the table does not hold is an ERROR.
  Result StartElement(const char* name, const char** attributes) override;
  Result CharacterData(const char*, int) override { return Result(); }
  // Through the end tags' table, with no attributes.
  Result EndElement(const char* name) override;

  // Every operation the reader makes goes through here into the op list; a test may
  // watch them pass.
  virtual void AppendOp(std::unique_ptr<Op> op) { ops_.Append(std::move(op)); }

  // The element of a table row that names an operation class T: T::Create makes the
  // operation from the element's attributes, and an operation that was made is appended
  // whatever the attributes gave. Inside a skipped branch nothing is made.
  template <typename T>
  Result CreateOp(const char** attributes);

  // The line of the element being read, for the messages that name it.
  unsigned CurrentLine() const;

 private:
  // The handlers of the element tables' rows.
  Result Accept(const char** attributes);
  Result StartIf(const char** attributes) { return conditions_.StartIf(attributes); }
  Result EndIf(const char**) { return conditions_.EndIf(); }
  Result StartElse(const char**) { return conditions_.StartElse(); }
  Result EndElse(const char**) { return conditions_.EndElse(); }
  Result CreateSymbol(const char** attributes);
  Result CreateInstallOps(const char** attributes);
  Result EndInstallElement(const char** attributes);
  Result SynthesizeMoveOp(const char** attributes);
  Result SynthesizeCopyOp(const char** attributes);
  // The elements a deprecated one stands for, each through the tables as if the script
  // had written it; kept starts as the deprecation warning.
  Result CreateRewritten(Result kept, const ElementRewrite& rewrite);

  OpList& ops_;
  ConditionStack conditions_;
};

template <typename T>
Result FileListParser::CreateOp(const char** attributes) {
  if (conditions_.IsSkipping()) return Result();
  std::unique_ptr<Op> op;
  Result result = T::Create(op, attributes);
  if (op != nullptr) {
    AppendOp(std::move(op));
    return result;
  }
  // A factory that made nothing must say why; if it did not, the element is not lost
  // without a word.
  if (result.severity <= Result::MESSAGE) {
    result = Result(Result::ERROR, FormatLocalized("Unknown XML parse error on line %u. {ContactTechSupport} "
                                                   "(FileListParser::CreateOp)",
                                                   CurrentLine()));
  }
  return result;
}
