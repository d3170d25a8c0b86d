// A front end for tests: it records every call with its arguments, in order, and plays
// back the answers a test scripted. Each window has its own queue of answers; when a
// queue is empty the window answers with its first button: 1 for the message and
// agreement windows, Install at the proposed folder for the install-folder window, and
// Cancel (its only button) for the disc request. The progress window's OK button is
// pressed at once unless the test holds it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "System/Thread/Mutex.h"

class ScriptedFrontEnd : public FrontEnd {
 public:
  enum class Kind {
    kMessageWindow,
    kDiscRequest,
    kAgreement,
    kInstallFolder,
    kProgressShow,
    kProgressUpdateBar,
    kProgressSetMessage,
    kProgressWaitForOK,
    kProgressDisableStop,
    kProgressHide,
    kNotifyCompletion,
    kPlaySound,
  };

  // One call as it arrived. Text arguments in the order of the method's parameters; a
  // null text is recorded as nullopt, a flag as "1" or "0", a number in decimal.
  struct Call {
    Kind kind;
    std::vector<std::optional<std::string>> arguments;
    std::vector<Result> results;  // the message window's list
    bool onMainThread;
  };

  ScriptedFrontEnd() = default;

  void AnswerMessageWindow(int button);
  // "" is Cancel.
  void AnswerDiscRequest(const std::string& root);
  void AnswerAgreement(int button);
  // nullopt is Cancel.
  void AnswerInstallFolder(const std::optional<std::string>& path);
  // While held, WaitForOK keeps its event instead of signalling it; PressOK signals the one
  // kept, as a click would, and is ignored when none is pending.
  void HoldOK(bool hold);
  void PressOK();

  std::vector<Call> Calls() const;
  void ClearCalls();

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
  void Record(Kind kind, std::vector<std::optional<std::string>> arguments, std::vector<Result> results = {});

  // The notification and the sound arrive from the engine thread.
  mutable Mutex mutex_;
  std::vector<Call> calls_;
  std::deque<int> messageAnswers_;
  std::deque<std::string> discAnswers_;
  std::deque<int> agreementAnswers_;
  std::deque<std::optional<std::string>> installFolderAnswers_;
  bool holdOK_ = false;
  REvent* pendingOK_ = nullptr;
};
