// The agreement window: the page printed a screenful at a time. When the page must be read
// to its end, the first button is offered only once the last line has been shown.
#include "app/PrintableText.h"
#include "app/StartupState.h"
#include "app/TerminalFrontEnd.h"
#include "app/TerminalFrontEndText.h"
#include "base/InstallerFile.h"
#include "base/TextTemplates.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// The heading above and the prompt's two lines below stay on the screen with a page.
constexpr u32 kLinesBesidePage = 4;
// The keys of the pager itself, named as on the keyboard.
constexpr const char* kPagingHint = "[Space] page  [Down] line  [End] end";

size_t PageLines(const TerminalScreen& screen) {
  const u32 rows = screen.Rows();
  return rows > kLinesBesidePage + 1 ? rows - kLinesBesidePage : 1;
}

bool IsHtmlPath(const char* path) {
  const char* extension = Path::GetExtension(path);
  return extension != nullptr && (String::EqualI(extension, "html") || String::EqualI(extension, "htm"));
}

}  // namespace

void TerminalFrontEnd::ShowAgreement(const char* pagePath, const char* button1, const char* button2,
                                     RtfSheetCallback callback, bool scrollToEnd) {
  Agreement agreement;
  agreement.callback = callback;
  agreement.gated = scrollToEnd;
  agreement.agree = MakeButton(button1 != nullptr ? button1 : "", true, false);
  agreement.disagree = MakeButton(button2 != nullptr ? button2 : "", false, true);
  ByteBuffer content;
  const Result read = ReadWholeFile(pagePath, content);
  const std::string text =
      read.severity > Result::WARNING
          ? PrintableText(read.message, LineBreaks::kKeep)
          : AgreementText(std::string_view(reinterpret_cast<const char*>(content.Data()), content.Size()),
                          IsHtmlPath(pagePath));
  const u32 columns = screen_.Columns();
  agreement.lines = WrapText(text, columns > 1 ? columns - 1 : 1);
  agreement_ = std::move(agreement);

  screen_.ClearLive();
  PrintHeading(GetWindowTitle());
  ShowAgreementPage(PageLines(screen_));
  AnswerIfNobodyCan();
}

void TerminalFrontEnd::ShowAgreementPage(size_t lines) {
  Agreement& agreement = *agreement_;
  std::string out;
  for (size_t shown = 0; shown < lines && agreement.shownLines < agreement.lines.size(); ++shown)
    out += agreement.lines[agreement.shownLines++] + "\n";
  screen_.Print(out);
  DrawAgreementPrompt();
}

void TerminalFrontEnd::DrawAgreementPrompt() {
  const Agreement& agreement = *agreement_;
  const bool atEnd = agreement.shownLines >= agreement.lines.size();
  // A line for where the reader is, a line for the buttons.
  std::string where;
  if (agreement.gated) where = FormatLocalized(atEnd ? "{ConfirmAgreement}" : "{ScrollToEnd}");
  if (!atEnd) {
    const size_t percent = agreement.shownLines * 100 / agreement.lines.size();
    where += (where.empty() ? "" : "  ") + std::string("-- ") + std::to_string(percent) + "% --  " + kPagingHint;
  }
  std::string buttons;
  if (atEnd || !agreement.gated) buttons = ButtonHint(agreement.agree) + "   ";
  buttons += ButtonHint(agreement.disagree);
  if (where.empty())
    screen_.SetLive({buttons});
  else
    screen_.SetLive({PrintableText(where, LineBreaks::kToBlanks), buttons});
}

void TerminalFrontEnd::HandleAgreementKey(const Key& key) {
  const Agreement& agreement = *agreement_;
  const bool atEnd = agreement.shownLines >= agreement.lines.size();
  if (key.kind == Key::kClosed || Presses(agreement.disagree, key)) {
    FinishAgreement(2);
    return;
  }
  if ((atEnd || !agreement.gated) && Presses(agreement.agree, key)) {
    FinishAgreement(1);
    return;
  }
  if (atEnd) return;
  const size_t page = PageLines(screen_);
  switch (key.kind) {
    case Key::kCharacter:
      if (key.text == " ") ShowAgreementPage(page);
      break;
    case Key::kPageDown: ShowAgreementPage(page); break;
    // Enter is never a paging key: held down to read on, it would agree on the last page.
    case Key::kDown: ShowAgreementPage(1); break;
    case Key::kEnd: ShowAgreementPage(agreement.lines.size()); break;
    default: break;
  }
}

void TerminalFrontEnd::FinishAgreement(int button) {
  const RtfSheetCallback callback = agreement_->callback;
  EndPrompt(button == 1 ? agreement_->agree.title : agreement_->disagree.title);
  agreement_.reset();
  PostAgreementAnswer(callback, button);
  RestoreLive();
}
