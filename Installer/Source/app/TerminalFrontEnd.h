// The front end for a person at a terminal: every window drawn as lines of text, answered
// with keys. Raw mode is on from construction to destruction.
//
// Keys: Enter presses the first button and Escape (or Ctrl-C) the second; a letter
// marked in a button's title with '&' presses that button; each prompt shows its keys.
// The progress window's stop key is Ctrl-C or Escape, and it turns into OK, which Enter
// presses too, once the install is over. The disc request's one button, Cancel, is on
// Escape; Enter there looks for the disc again at once. A terminal that ends (hang-up,
// end of input) answers every window as nobody would: the message window with its first
// button, the others as cancelled.
//
// The message window and the disc request run their own loops on the main thread until
// they are answered; the other windows return at once and take their keys whenever the
// main thread drains its queue.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "app/OpticalVolumes.h"
#include "app/Terminal.h"
#include "app/TerminalFrontEndInput.h"
#include "app/TerminalFrontEndScreen.h"

// How the progress window's stop key reaches the engine: the application gives the
// engine's cancel.
using StopHandler = void (*)();
// Seams of the disc request, the platform's functions unless a test gives its own.
using FindDiscFunction = std::string (*)(const char* volumeName, const char* fileName);
using EjectDiscFunction = bool (*)(const char* root);

struct TerminalFrontEndOptions {
  int input = 0;
  int output = 1;
  StopHandler stop = nullptr;
  FindDiscFunction findDisc = InstallerFindOpticalVolume;
  EjectDiscFunction ejectDisc = EjectOpticalVolume;
  u32 discPollMilliseconds = 500;
  // The bar and the status line are redrawn at most this often.
  u32 progressRedrawMilliseconds = 100;
};

class TerminalFrontEnd : public FrontEnd {
 public:
  // Main thread.
  explicit TerminalFrontEnd(const TerminalFrontEndOptions& options);
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  int ShowMessageWindow(const std::vector<Result>& results, const char* message, const char* button1,
                        const char* button2) override;
  std::string RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) override;
  void ShowAgreement(const char* pagePath, const char* button1, const char* button2, RtfSheetCallback callback,
                     bool scrollToEnd) override;
  void ShowInstallFolder(const char* folder, const char* productName, const char* newFolder, u64 installSize,
                         InstallPathCallback callback) override;
  void ProgressShow(const char* page) override;
  void ProgressUpdateBar(float value) override;
  void ProgressSetMessage(const char* text) override;
  void ProgressWaitForOK(REvent* event) override;
  void ProgressDisableStop() override;
  void ProgressHide() override;
  void NotifyCompletion(const char* title, const char* message) override;
  void PlaySound(const char* path) override;

 private:
  // A button of a prompt: its title without the marker, and the keys that press it.
  struct Button {
    std::string title;
    std::string accelerator;
    bool pressedByEnter;
    bool pressedByEscape;
  };

  enum class StopButton { kStop, kDisabled, kOK };

  struct Progress {
    bool shown = false;
    float bar = 0;
    std::string status;
    StopButton button = StopButton::kStop;
    REvent* okEvent = nullptr;
    u64 lastDrawn = 0;  // monotonic ms
    bool drawPending = false;
  };

  struct Agreement {
    RtfSheetCallback callback = nullptr;
    std::vector<std::string> lines;  // the page, wrapped
    size_t shownLines = 0;
    bool gated = false;  // the first button waits for the end of the page
    Button agree;
    Button disagree;
  };

  struct InstallFolder {
    InstallPathCallback callback = nullptr;
    std::string folder;  // slash form
    std::string newFolder;
    std::string productName;
    u64 installSize = 0;
    Button install;
    Button select;
    Button cancel;
    std::optional<std::string> typing;  // the folder being typed, while choosing one
  };

  static int OnInput(void* self);
  void HandleKey(const Key& key);

  // The windows, each in its own file.
  void DrawProgress();
  void RequestProgressDraw();
  void HandleProgressKey(const Key& key);
  std::vector<std::string> ProgressLines() const;

  void ShowAgreementPage(size_t lines);
  void DrawAgreementPrompt();
  void HandleAgreementKey(const Key& key);
  void FinishAgreement(int button);

  void DrawInstallFolder();
  void DrawInstallFolderPrompt();
  void HandleInstallFolderKey(const Key& key);
  void HandleFolderTyping(const Key& key);
  void FinishInstallFolder(bool install);

  void EjectWrongDiscs(std::set<std::string>* ejected);

  // Shared by the windows.
  static Button MakeButton(const std::string& title, bool enter, bool escape);
  static bool Presses(const Button& button, const Key& key);
  static std::string ButtonHint(const Button& button, const char* fallbackKey = nullptr);
  // The next key, or kClosed at once when no key can ever come.
  std::optional<Key> NextKey(u32 milliseconds);
  // For a window that takes its keys later: answers it at once when the terminal ended.
  void AnswerIfNobodyCan();
  void PrintHeading(const std::string& title);
  // Cleaned and wrapped to the width.
  void PrintWrapped(const std::string& text);
  // The prompt of a window that ended becomes a line saying what was chosen.
  void EndPrompt(const std::string& chosen);
  // The live area of whatever is under a modal window is put back when it ends.
  void RestoreLive();

  TerminalFrontEndOptions options_;
  RawTerminalMode rawMode_;
  TerminalScreen screen_;
  std::unique_ptr<TerminalInput> input_;
  Progress progress_;
  std::optional<Agreement> agreement_;
  std::optional<InstallFolder> installFolder_;
};
