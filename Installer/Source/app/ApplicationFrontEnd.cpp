/*
 * Forwards every call with its arguments unchanged to the wrapped front end and keeps one flag on
 * the way, which ProgressShow sets and ProgressDisableStop clears. The flag can be a plain bool
 * because its writers and its reader, AnswerStopSignal, run on the main thread. NotifyCompletion
 * and PlaySound, which may run on another thread, do not touch it.
 */
#include "app/ApplicationFrontEnd.h"

int ApplicationFrontEnd::ShowMessageWindow(const std::vector<Result>& results, const char* message,
                                           const char* button1, const char* button2) {
  return inner_->ShowMessageWindow(results, message, button1, button2);
}

std::string ApplicationFrontEnd::RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) {
  return inner_->RequestDisc(volumeName, fileName, discLabel);
}

void ApplicationFrontEnd::ShowAgreement(const char* pagePath, const char* button1, const char* button2,
                                        RtfSheetCallback callback, bool scrollToEnd) {
  inner_->ShowAgreement(pagePath, button1, button2, callback, scrollToEnd);
}

void ApplicationFrontEnd::ShowInstallFolder(const char* folder, const char* productName, const char* newFolder,
                                            u64 installSize, InstallPathCallback callback) {
  inner_->ShowInstallFolder(folder, productName, newFolder, installSize, callback);
}

void ApplicationFrontEnd::ProgressShow(const char* page) {
  // A flag left cleared by an earlier progress window would make AnswerStopSignal refuse a stop
  // that is still possible.
  stopEnabled_ = true;
  inner_->ProgressShow(page);
}

void ApplicationFrontEnd::ProgressUpdateBar(float value) { inner_->ProgressUpdateBar(value); }

void ApplicationFrontEnd::ProgressSetMessage(const char* text) { inner_->ProgressSetMessage(text); }

void ApplicationFrontEnd::ProgressWaitForOK(REvent* event) { inner_->ProgressWaitForOK(event); }

void ApplicationFrontEnd::ProgressDisableStop() {
  // ProgressHide does not set this back; only the next ProgressShow does.
  stopEnabled_ = false;
  inner_->ProgressDisableStop();
}

void ApplicationFrontEnd::ProgressHide() { inner_->ProgressHide(); }

void ApplicationFrontEnd::NotifyCompletion(const char* title, const char* message) {
  inner_->NotifyCompletion(title, message);
}

void ApplicationFrontEnd::PlaySound(const char* path) { inner_->PlaySound(path); }
