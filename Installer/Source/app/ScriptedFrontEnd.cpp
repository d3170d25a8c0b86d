/*
 * Stands in for the user: each window call is first logged through Record, then answered from its
 * own queue, or with a default when that queue is empty. The message and disc windows return their
 * answer directly, while the agreement and install-folder windows post it with their callback. One
 * mutex guards the log, the queues and the held OK event. Record takes that mutex itself, so the
 * methods call it before they lock.
 */
#include "app/ScriptedFrontEnd.h"

#include <cstdio>
#include <utility>

#include "app/MainThread.h"

namespace {

std::optional<std::string> Argument(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> Flag(bool value) { return std::string(value ? "1" : "0"); }

// Takes the oldest answer, or nullopt when none is left so that the caller picks the default. It
// does no locking: the caller must hold the mutex that guards the queue.
template <typename T>
std::optional<T> TakeFront(std::deque<T>& answers) {
  if (answers.empty()) return std::nullopt;
  T answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

void ScriptedFrontEnd::AnswerMessageWindow(int button) {
  MutexLock lock(&mutex_);
  messageAnswers_.push_back(button);
}

void ScriptedFrontEnd::AnswerDiscRequest(const std::string& root) {
  MutexLock lock(&mutex_);
  discAnswers_.push_back(root);
}

void ScriptedFrontEnd::AnswerAgreement(int button) {
  MutexLock lock(&mutex_);
  agreementAnswers_.push_back(button);
}

void ScriptedFrontEnd::AnswerInstallFolder(const std::optional<std::string>& path) {
  MutexLock lock(&mutex_);
  installFolderAnswers_.push_back(path);
}

// Ending the hold affects later waits only; an event already kept still needs PressOK.
void ScriptedFrontEnd::HoldOK(bool hold) {
  MutexLock lock(&mutex_);
  holdOK_ = hold;
}

void ScriptedFrontEnd::PressOK() {
  REvent* event = nullptr;
  {
    MutexLock lock(&mutex_);
    // The swap takes the event and clears the slot in one step under the lock, so a second press
    // finds null and does nothing.
    std::swap(event, pendingOK_);
  }
  if (event != nullptr) event->Signal();
}

std::vector<ScriptedFrontEnd::Call> ScriptedFrontEnd::Calls() const {
  MutexLock lock(&mutex_);
  return calls_;
}

// Only the log is emptied; scripted answers and a held OK stay as they are.
void ScriptedFrontEnd::ClearCalls() {
  MutexLock lock(&mutex_);
  calls_.clear();
}

void ScriptedFrontEnd::Record(Kind kind, std::vector<std::optional<std::string>> arguments,
                              std::vector<Result> results) {
  MutexLock lock(&mutex_);
  // The thread check describes the caller, since Record runs on the thread that made the call.
  calls_.push_back(Call{kind, std::move(arguments), std::move(results), IsMainThread()});
}

int ScriptedFrontEnd::ShowMessageWindow(const std::vector<Result>& results, const char* message,
                                        const char* button1, const char* button2) {
  Record(Kind::kMessageWindow, {Argument(message), Argument(button1), Argument(button2)}, results);
  MutexLock lock(&mutex_);
  return TakeFront(messageAnswers_).value_or(1);
}

std::string ScriptedFrontEnd::RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) {
  Record(Kind::kDiscRequest, {Argument(volumeName), Argument(fileName), Argument(discLabel)});
  MutexLock lock(&mutex_);
  return TakeFront(discAnswers_).value_or("");
}

void ScriptedFrontEnd::ShowAgreement(const char* pagePath, const char* button1, const char* button2,
                                     RtfSheetCallback callback, bool scrollToEnd) {
  Record(Kind::kAgreement, {Argument(pagePath), Argument(button1), Argument(button2), Flag(scrollToEnd)});
  int button;
  {
    MutexLock lock(&mutex_);
    button = TakeFront(agreementAnswers_).value_or(1);
  }
  // Posted after the lock is released, so a callback that uses this object does not meet a mutex
  // still held here.
  PostAgreementAnswer(callback, button);
}

void ScriptedFrontEnd::ShowInstallFolder(const char* folder, const char* productName, const char* newFolder,
                                         u64 installSize, InstallPathCallback callback) {
  Record(Kind::kInstallFolder,
         {Argument(folder), Argument(productName), Argument(newFolder), std::to_string(installSize)});
  std::optional<std::string> path;
  {
    MutexLock lock(&mutex_);
    // Two levels of optional: the outer one is empty when nothing was scripted, the inner one when
    // the script says Cancel. Only the first case falls back to the proposed folder.
    std::optional<std::optional<std::string>> scripted = TakeFront(installFolderAnswers_);
    path = scripted ? *scripted : InstallSheetAnswer(folder, newFolder);
  }
  // A null path stands for Cancel. The pointer belongs to the local string and is valid only until
  // this method returns.
  PostInstallFolderAnswer(callback, path ? path->c_str() : nullptr);
}

void ScriptedFrontEnd::ProgressShow(const char* page) { Record(Kind::kProgressShow, {Argument(page)}); }

void ScriptedFrontEnd::ProgressUpdateBar(float value) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros: 0.5 is logged as "0.5", a third as
  // "0.333333".
  std::snprintf(text, sizeof(text), "%g", value);
  Record(Kind::kProgressUpdateBar, {std::string(text)});
}

void ScriptedFrontEnd::ProgressSetMessage(const char* text) { Record(Kind::kProgressSetMessage, {Argument(text)}); }

void ScriptedFrontEnd::ProgressWaitForOK(REvent* event) {
  Record(Kind::kProgressWaitForOK, {});
  {
    MutexLock lock(&mutex_);
    if (holdOK_) {
      // Only the pointer is kept, so the event must outlive the wait until PressOK signals it.
      pendingOK_ = event;
      return;
    }
  }
  if (event != nullptr) event->Signal();
}

void ScriptedFrontEnd::ProgressDisableStop() { Record(Kind::kProgressDisableStop, {}); }

void ScriptedFrontEnd::ProgressHide() { Record(Kind::kProgressHide, {}); }

void ScriptedFrontEnd::NotifyCompletion(const char* title, const char* message) {
  Record(Kind::kNotifyCompletion, {Argument(title), Argument(message)});
}

void ScriptedFrontEnd::PlaySound(const char* path) { Record(Kind::kPlaySound, {Argument(path)}); }
