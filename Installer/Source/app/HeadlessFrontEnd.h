// The front end of a run that nobody watches: input or output is no terminal (a script,
// a pipe, a service). Nothing waits for a person. Each window answers as the unattended
// road does (the message window with its first button, the progress window's OK at once)
// or, where no answer can stand for a person's (the agreement, the install folder), as
// declined. The disc request looks for the disc a few times, briefly, and then cancels.
// What the windows would show goes to standard error as lines of text: the headline,
// each result under its severity label, the status as it changes, and the answer given.
#pragma once

#include <string>

#include "app/FrontEnd.h"
#include "app/OpticalVolumes.h"
#include "System/Types.h"

struct HeadlessFrontEndOptions {
  int errors = 2;
  std::string (*findDisc)(const char* volumeName, const char* fileName) = InstallerFindOpticalVolume;
  // A disc put in just before the request may still be mounting.
  u32 discLookups = 4;
  u32 discLookupIntervalMilliseconds = 500;
};

class HeadlessFrontEnd : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(const HeadlessFrontEndOptions& options = {}) : options_(options) {}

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
  void ProgressDisableStop() override {}
  void ProgressHide() override {}
  void NotifyCompletion(const char* title, const char* message) override;
  void PlaySound(const char*) override {}

 private:
  void PrintLine(const std::string& text);
  void PrintAnswer(const std::string& buttonTitle);
  void PrintProgress();

  HeadlessFrontEndOptions options_;
  float bar_ = 0;
  int printedTenths_ = -1;
  std::string status_;
};
