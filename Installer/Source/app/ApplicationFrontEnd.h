// The front end the application runs with: the one the factory chose for this run,
// watched on the way through for what the application must know when a stop is asked for
// from outside the windows (a signal): whether the progress window's stop button can
// still be pressed. The engine disables it just before the commit, and from then on an
// install can no longer be stopped.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/FrontEnd.h"

class ApplicationFrontEnd : public FrontEnd {
 public:
  explicit ApplicationFrontEnd(std::unique_ptr<FrontEnd> inner) : inner_(std::move(inner)) {}

  // Main thread. True until the engine disables the stop button, again once a new progress
  // window shows.
  bool StopEnabled() const { return stopEnabled_; }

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
  std::unique_ptr<FrontEnd> inner_;
  bool stopEnabled_ = true;
};
