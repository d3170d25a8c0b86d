/*
 * Builds the lines of a script and sends them to the text writer, gathering results on the way.
 * Headings are made of comments and comments of lines, so the line method is where text reaches
 * the writer and where a failed write is kept. Closing adds its own result and hands back the sum.
 */
#include "patch/PatchScriptWriter.h"

#include "patch/PatchCommandsPaths.h"

namespace {

constexpr unsigned kLongRuleWidth = 72;
constexpr unsigned kShortRuleWidth = 38;
constexpr unsigned kShortRuleIndentation = 4;

std::string Indented(unsigned indentation, const std::string& text) { return std::string(indentation, ' ') + text; }

}  // namespace

Result PatchScriptWriter::Create(const std::string& path) {
  // A writer used again must not report its earlier script's failures. The result of the creation
  // itself goes to the caller and is not kept here.
  result_ = Result();
  return writer_.Create(path.c_str());
}

void PatchScriptWriter::Line(const std::string& text) { result_.Keep(writer_.WriteLine(text)); }

void PatchScriptWriter::Heading(unsigned indentation, const std::string& comment) {
  Rule(indentation, kLongRuleWidth);
  Comment(indentation, comment);
  Rule(indentation, kLongRuleWidth);
}

void PatchScriptWriter::ShortHeading(const std::string& comment) {
  Rule(kShortRuleIndentation, kShortRuleWidth);
  Comment(kShortRuleIndentation, comment);
  Rule(kShortRuleIndentation, kShortRuleWidth);
}

Result PatchScriptWriter::Close() {
  result_.Keep(writer_.Close());
  return result_;
}

void PatchScriptWriter::Rule(unsigned indentation, unsigned width) { Comment(indentation, std::string(width, '=')); }

void PatchScriptWriter::Comment(unsigned indentation, const std::string& comment) {
  Line(Indented(indentation, "<!-- " + comment + " -->"));
}

bool CanCarryInScript(const std::string& text) { return !HoldsSymbol(text) && IsPrintableUtf8(text); }
