/*
 * Routes keys to the window that is open and holds the helpers the windows share for buttons,
 * headings, wrapped text and prompts. TerminalInput queues the keys and has OnInput run on the
 * main thread, which drains them through HandleKey; windows with their own loop take them with
 * NextKey instead. When several windows are open, the install folder comes before the agreement
 * and the agreement before progress, both for keys and for the redrawn prompt.
 */
#include "app/TerminalFrontEnd.h"

#include "app/Accelerator.h"
#include "app/CompletionNotification.h"
#include "app/PrintableText.h"
#include "app/TerminalFrontEndText.h"
#include "base/InstallerStrings.h"
#include "System/String/String.h"

namespace {

constexpr const char* kEnterKeyName = "Enter";
constexpr const char* kEscapeKeyName = "Esc";

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(const TerminalFrontEndOptions& options)
    : options_(options), rawMode_(options.input), screen_(options.output) {
  input_ = std::make_unique<TerminalInput>(options_.input, OnInput, this);
}

TerminalFrontEnd::~TerminalFrontEnd() {
  // Goes first: it joins the reader and disarms callbacks still queued, which hold a pointer to
  // this object.
  input_.reset();
  // The engine thread may still wait for OK; nobody can press it once we are gone.
  if (progress_.okEvent != nullptr) progress_.okEvent->Signal();
  screen_.KeepLive();
}

int TerminalFrontEnd::OnInput(void* context) {
  auto* self = static_cast<TerminalFrontEnd*>(context);
  while (std::optional<Key> key = self->input_->TakeKey()) {
    self->HandleKey(*key);
    if (key->kind == Key::kClosed) break;  // it would come back for ever
  }
  if (self->progress_.drawPending) {
    // A tick that came early asks for the next one.
    self->progress_.drawPending = false;
    self->RequestProgressDraw();
  }
  return 0;
}

void TerminalFrontEnd::HandleKey(const Key& key) {
  if (key.kind == Key::kClosed) {
    // Every window still open is answered as nobody would.
    if (installFolder_) HandleInstallFolderKey(key);
    if (agreement_) HandleAgreementKey(key);
    HandleProgressKey(key);
    return;
  }
  if (installFolder_) {
    HandleInstallFolderKey(key);
  } else if (agreement_) {
    HandleAgreementKey(key);
  } else if (progress_.shown) {
    HandleProgressKey(key);
  }
}

std::optional<Key> TerminalFrontEnd::NextKey(u32 milliseconds) {
  // Without a reader nothing would set the closed state, so WaitKey would time out again and again
  // and a window could wait for ever.
  if (!input_->Valid()) return Key{Key::kClosed, ""};
  return input_->WaitKey(milliseconds);
}

// The callback for the end of the terminal may have run before this window opened, and no further
// one would be posted for it.
void TerminalFrontEnd::AnswerIfNobodyCan() {
  // No key would ever come to answer a window shown now.
  if (input_->Ended()) HandleKey(Key{Key::kClosed, ""});
}

TerminalFrontEnd::Button TerminalFrontEnd::MakeButton(const std::string& title, bool enter, bool escape) {
  return Button{PrintableText(StripAccelerator(title), LineBreaks::kToBlanks), AcceleratorKey(title), enter, escape};
}

bool TerminalFrontEnd::Presses(const Button& button, const Key& key) {
  switch (key.kind) {
    case Key::kEnter: return button.pressedByEnter;
    case Key::kEscape:
    case Key::kInterrupt: return button.pressedByEscape;
    // Letters match without regard to case; a button with no accelerator matches none.
    case Key::kCharacter:
      return !button.accelerator.empty() && String::EqualI(key.text.c_str(), button.accelerator.c_str());
    default: return false;
  }
}

// A title "&Cancel" pressed by Escape gives "[Esc/C] Cancel"; with no key at all the brackets stay
// empty.
std::string TerminalFrontEnd::ButtonHint(const Button& button, const char* fallbackKey) {
  std::string keys;
  auto add = [&keys](const std::string& name) {
    if (!keys.empty()) keys += "/";
    keys += name;
  };
  if (button.pressedByEnter) add(kEnterKeyName);
  if (button.pressedByEscape) add(kEscapeKeyName);
  if (fallbackKey != nullptr) add(fallbackKey);
  if (!button.accelerator.empty()) add(ToUpper(PrintableText(button.accelerator, LineBreaks::kToBlanks)));
  return "[" + keys + "] " + button.title;
}

void TerminalFrontEnd::PrintHeading(const std::string& title) {
  const std::string printable = PrintableText(title, LineBreaks::kToBlanks);
  screen_.Print(printable.empty() ? "\n" : "\n== " + printable + " ==\n");
}

void TerminalFrontEnd::PrintWrapped(const std::string& text) {
  std::string out;
  const u32 columns = screen_.Columns();
  // One column stays free, 79 of 80, and the width does not drop below 1.
  for (const std::string& line : WrapText(PrintableText(text, LineBreaks::kKeep), columns > 1 ? columns - 1 : 1))
    out += line + "\n";
  screen_.Print(out);
}

void TerminalFrontEnd::EndPrompt(const std::string& chosen) {
  screen_.SetLive({"> " + chosen});
  screen_.KeepLive();
}

void TerminalFrontEnd::RestoreLive() {
  // Same order as HandleKey, so the prompt put back belongs to the window that gets the next key.
  if (installFolder_) {
    DrawInstallFolderPrompt();
  } else if (agreement_) {
    DrawAgreementPrompt();
  } else if (progress_.shown) {
    DrawProgress();
  }
}

void TerminalFrontEnd::NotifyCompletion(const char* title, const char* message) {
  CompletionNotificationOptions options;
  options.terminal = options_.output;
  DeliverCompletionNotification(title, message, options);
}

void TerminalFrontEnd::PlaySound(const char*) {}
