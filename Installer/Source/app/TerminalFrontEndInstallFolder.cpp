// The install-folder window: where the product goes, how much room it needs and has, and
// a prompt to install there, choose another existing folder, or cancel.
#include <climits>
#include <cstdlib>

#include "app/PathView.h"
#include "app/PrintableText.h"
#include "app/StartupState.h"
#include "app/TerminalFrontEnd.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/File/File.h"

namespace {

// Choosing a folder has no accelerator of its own when its title marks none.
constexpr const char* kSelectFolderKeyName = "Tab";
constexpr const char* kPathIndent = "    ";

// What a person types for a folder, as the system names it: "~" is the home folder, and
// the answer is the folder itself with every link followed, "" when there is none.
std::string ResolveTypedFolder(const std::string& typed) {
  std::string path = typed;
  const char* home = std::getenv("HOME");
  if (home != nullptr && (path == "~" || path.rfind("~/", 0) == 0)) path = home + path.substr(1);
  char resolved[PATH_MAX];
  if (path.empty() || realpath(path.c_str(), resolved) == nullptr || !File::IsDirectory(resolved)) return "";
  return resolved;
}

// Removes the last UTF-8 character of the text.
void RemoveLastCharacter(std::string& text) {
  while (!text.empty()) {
    const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
    text.pop_back();
    if (!continuation) break;
  }
}

}  // namespace

void TerminalFrontEnd::ShowInstallFolder(const char* folder, const char* productName, const char* newFolder,
                                         u64 installSize, InstallPathCallback callback) {
  InstallFolder window;
  window.callback = callback;
  window.folder = folder != nullptr ? folder : "";
  window.newFolder = newFolder != nullptr ? newFolder : "";
  window.productName = productName != nullptr ? productName : "";
  window.installSize = installSize;
  window.install = MakeButton(FormatLocalized("{Install}"), true, false);
  window.select = MakeButton(FormatLocalized("{SelectFolder}"), false, false);
  window.cancel = MakeButton(FormatLocalized("{Cancel}"), false, true);
  installFolder_ = std::move(window);
  screen_.ClearLive();
  PrintHeading(GetWindowTitle());
  DrawInstallFolder();
  AnswerIfNobodyCan();
}

void TerminalFrontEnd::DrawInstallFolder() {
  const InstallFolder& window = *installFolder_;
  PrintWrapped(FormatLocalized("{MacOS_%sWillBeInstalledInto}", window.productName.c_str()));
  std::string lines;
  for (const std::string& line :
       PathViewLines(MakePathViewItems(window.folder.c_str(), window.newFolder.c_str())))
    lines += kPathIndent + line + "\n";
  screen_.Print(lines);
  PrintWrapped(FormatLocalized("{MacOS_InstallationSize}") + " " + FormatSize(window.installSize, false));
  PrintWrapped(FormatLocalized("{MacOS_AvailableDiskSpace}") + " " +
               FormatSize(File::GetFreeSpace(window.folder.c_str()), false));
  DrawInstallFolderPrompt();
}

void TerminalFrontEnd::DrawInstallFolderPrompt() {
  const InstallFolder& window = *installFolder_;
  if (window.typing) {
    // The cursor waits at the end of the folder being typed.
    screen_.SetLive({"[Enter] " + window.select.title + "   [Esc] " + window.cancel.title,
                     PrintableText(FormatLocalized("{Choose}"), LineBreaks::kToBlanks) + " " +
                         PrintableText(*window.typing, LineBreaks::kToBlanks)});
    return;
  }
  screen_.SetLive({ButtonHint(window.install) + "   " + ButtonHint(window.select, kSelectFolderKeyName) + "   " +
                   ButtonHint(window.cancel)});
}

void TerminalFrontEnd::HandleInstallFolderKey(const Key& key) {
  InstallFolder& window = *installFolder_;
  if (key.kind == Key::kClosed) {
    FinishInstallFolder(false);
  } else if (window.typing) {
    HandleFolderTyping(key);
  } else if (Presses(window.install, key)) {
    FinishInstallFolder(true);
  } else if (Presses(window.cancel, key)) {
    FinishInstallFolder(false);
  } else if (key.kind == Key::kTab || Presses(window.select, key)) {
    window.typing = window.folder;
    DrawInstallFolderPrompt();
  }
}

void TerminalFrontEnd::HandleFolderTyping(const Key& key) {
  InstallFolder& window = *installFolder_;
  std::string& typing = *window.typing;
  switch (key.kind) {
    case Key::kCharacter: typing += key.text; break;
    case Key::kBackspace: RemoveLastCharacter(typing); break;
    case Key::kClearLine: typing.clear(); break;
    case Key::kEscape:
    case Key::kInterrupt: window.typing.reset(); break;
    case Key::kEnter: {
      const std::string chosen = ResolveTypedFolder(typing);
      if (chosen.empty()) {
        // Only an existing folder can be chosen; the text stays to be put right.
        screen_.Bell();
        return;
      }
      window.folder = chosen;
      window.typing.reset();
      screen_.ClearLive();
      DrawInstallFolder();
      return;
    }
    default: return;
  }
  DrawInstallFolderPrompt();
}

void TerminalFrontEnd::FinishInstallFolder(bool install) {
  const InstallFolder& window = *installFolder_;
  const InstallPathCallback callback = window.callback;
  std::optional<std::string> answer;
  if (install) answer = InstallSheetAnswer(window.folder.c_str(), window.newFolder.c_str());
  EndPrompt(install ? window.install.title : window.cancel.title);
  installFolder_.reset();
  PostInstallFolderAnswer(callback, answer ? answer->c_str() : nullptr);
  RestoreLive();
}
