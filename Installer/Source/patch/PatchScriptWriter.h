// The patch script's output: CR LF lines through a TextWriter, and the comment headings
// that divide the script into sections. A failed write does not stop the writing: its
// result is kept, the worst one, and the generation reports it at the end.
#pragma once

#include <string>

#include "base/Result.h"
#include "base/TextWriter.h"

class PatchScriptWriter {
 public:
  // Creates the file, or empties an existing one.
  Result Create(const std::string& path);
  void Line(const std::string& text);
  void EmptyLine() { Line(""); }
  // The long rule at the indentation (2, 3 or 4 blanks), "<!-- comment -->", the rule.
  void Heading(unsigned indentation, const std::string& comment);
  // The same with the short rule, at indentation 4.
  void ShortHeading(const std::string& comment);
  // Writes what is gathered and closes the file; the result joins the writes' result.
  Result Close();

  // The worst result of the writes so far.
  const Result& WriteResult() const { return result_; }

 private:
  void Rule(unsigned indentation, unsigned width);
  void Comment(unsigned indentation, const std::string& comment);

  TextWriter writer_;
  Result result_;
};

// Whether the text, put into an attribute, reads back as it is: the script expands every
// "{" that a later "}" closes, turns line breaks and tabs in attributes into blanks,
// refuses the other control characters, and reads UTF-8 only.
bool CanCarryInScript(const std::string& text);
