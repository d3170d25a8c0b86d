// The message window: the headline, every result with a text under its severity, and a
// prompt for one or two buttons, answered before the window returns.
#include "app/PrintableText.h"
#include "app/StartupState.h"
#include "app/TerminalFrontEnd.h"
#include "app/TerminalFrontEndText.h"

namespace {

// Long enough that a person reading does not keep the loop busy.
constexpr u32 kKeyWaitMilliseconds = 1000;
// The severity labels are seven wide; two blanks keep the text apart.
constexpr const char* kResultIndent = "         ";

}  // namespace

int TerminalFrontEnd::ShowMessageWindow(const std::vector<Result>& results, const char* message,
                                        const char* button1, const char* button2) {
  screen_.ClearLive();
  PrintHeading(GetWindowTitle());
  if (message != nullptr && *message != '\0') PrintWrapped(message);
  bool listed = false;
  for (const Result& result : results) {
    if (result.message.empty()) continue;
    if (!listed) screen_.Print("\n");
    listed = true;
    // The label stands in the first line's indent.
    const std::string label = std::string(Result::Label(result.severity)) + "  ";
    const u32 columns = screen_.Columns();
    const u32 width = columns > label.size() + 1 ? columns - 1 - static_cast<u32>(label.size()) : 1;
    std::string out;
    bool first = true;
    for (const std::string& line : WrapText(PrintableText(result.message, LineBreaks::kKeep), width)) {
      out += (first ? label : kResultIndent) + UnderlineLinks(line) + "\n";
      first = false;
    }
    screen_.Print(out);
  }
  screen_.Print("\n");

  const Button first = MakeButton(button1 != nullptr ? button1 : "", true, false);
  std::optional<Button> second;
  if (button2 != nullptr) second = MakeButton(button2, false, true);
  screen_.SetLive({second ? ButtonHint(first) + "   " + ButtonHint(*second) : ButtonHint(first)});

  int answer = 0;
  while (answer == 0) {
    const std::optional<Key> key = NextKey(kKeyWaitMilliseconds);
    if (!key) continue;
    if (key->kind == Key::kClosed || Presses(first, *key))
      answer = 1;
    else if (second && Presses(*second, *key))
      answer = 2;
  }
  EndPrompt(answer == 1 ? first.title : second->title);
  RestoreLive();
  return answer;
}
