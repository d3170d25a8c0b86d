#include "patch/PatchScriptWriter.h"

#include "app/PrintableText.h"

namespace {

constexpr unsigned kLongRuleWidth = 72;
constexpr unsigned kShortRuleWidth = 38;
constexpr unsigned kShortRuleIndentation = 4;

constexpr unsigned char kFirstPrintable = 0x20;

std::string Indented(unsigned indentation, const std::string& text) { return std::string(indentation, ' ') + text; }

}  // namespace

Result PatchScriptWriter::Create(const std::string& path) {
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

bool CanCarryInScript(const std::string& text) {
  const size_t open = text.find('{');
  if (open != std::string::npos && text.find('}', open + 1) != std::string::npos) return false;
  std::string_view rest(text);
  while (!rest.empty()) {
    const Utf8CodePoint point = DecodeUtf8(rest);
    const bool malformed = point.value == kReplacementCharacter && point.length == 1;
    if (malformed || point.value < kFirstPrintable) return false;
    rest.remove_prefix(point.length);
  }
  return true;
}
