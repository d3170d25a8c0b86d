/*
 * Turns window requests into log lines and immediate answers; only the disc request may pause,
 * between lookups. PrintLine does the writing, and PrintAnswer marks the answer given. The
 * progress methods share bar_, printedTenths_ and status_: ProgressUpdateBar and
 * ProgressSetMessage change them and decide whether a line is due, and PrintProgress writes it.
 * ProgressShow has to come before a new round of progress, because the bar otherwise only rises.
 */
#include "app/HeadlessFrontEnd.h"

#include <cmath>
#include <cstdio>

#include "app/Accelerator.h"
#include "app/CompletionNotification.h"
#include "app/PrintableText.h"
#include "app/Terminal.h"
#include "base/TextTemplates.h"
#include "System/Thread/Thread.h"

namespace {

constexpr const char* kAnswerMarker = "-> ";
constexpr int kTenths = 10;

// Lets callers pass null, from which a std::string must not be built.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void HeadlessFrontEnd::PrintLine(const std::string& text) {
  // A log that is gone has nobody to read it; the run goes on.
  WriteFully(options_.errors, PrintableText(text, LineBreaks::kToBlanks) + "\n");
}

void HeadlessFrontEnd::PrintAnswer(const std::string& buttonTitle) {
  PrintLine(kAnswerMarker + StripAccelerator(buttonTitle));
}

int HeadlessFrontEnd::ShowMessageWindow(const std::vector<Result>& results, const char* message,
                                        const char* button1, const char*) {
  if (*Text(message) != '\0') PrintLine(message);
  for (const Result& result : results)
    if (!result.message.empty()) PrintLine(std::string(Result::Label(result.severity)) + ": " + result.message);
  PrintAnswer(Text(button1));
  return 1;
}

std::string HeadlessFrontEnd::RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) {
  PrintLine(FormatLocalized("{PleaseInsertCD%s}", Text(discLabel)));
  // With the default options the waits add up to 1.5 seconds: four lookups, 500 ms apart, with no
  // wait before the first or after the last.
  for (u32 lookup = 0; lookup < options_.discLookups; ++lookup) {
    if (lookup > 0) Thread::Sleep(options_.discLookupIntervalMilliseconds);
    const std::string root = options_.findDisc(volumeName, fileName);
    if (!root.empty()) {
      PrintLine(kAnswerMarker + root);
      return root;
    }
  }
  PrintAnswer(FormatLocalized("{Cancel}"));
  return "";
}

void HeadlessFrontEnd::ShowAgreement(const char* pagePath, const char*, const char* button2,
                                     RtfSheetCallback callback, bool) {
  // Nobody has read the agreement, so nobody has agreed to it.
  PrintLine(Text(pagePath));
  PrintAnswer(Text(button2));
  PostAgreementAnswer(callback, 2);
}

void HeadlessFrontEnd::ShowInstallFolder(const char* folder, const char* productName, const char* newFolder,
                                         u64, InstallPathCallback callback) {
  // A folder nobody chose is no place to install; a run without a person names its
  // destination on the command line.
  std::string path = Text(folder);
  // The joined path is only for the printed line; the answer posted below carries no folder.
  if (*Text(newFolder) != '\0') path += std::string("/") + newFolder;
  PrintLine(FormatLocalized("{MacOS_%sWillBeInstalledInto}", Text(productName)) + " " + path);
  PrintAnswer(FormatLocalized("{Cancel}"));
  PostInstallFolderAnswer(callback, nullptr);
}

void HeadlessFrontEnd::ProgressShow(const char*) {
  bar_ = 0;
  // PrintProgress below raises this to 0 at once, so the next line caused by the bar alone comes
  // at 10%.
  printedTenths_ = -1;
  status_ = FormatLocalized("{PreparingToInstall}");
  PrintProgress();
}

void HeadlessFrontEnd::ProgressUpdateBar(float value) {
  // Equal or lower values leave the bar where it is, and the negated test also turns away NaN,
  // which compares false with everything.
  if (!(value > bar_)) return;
  bar_ = value < 1.0f ? value : 1.0f;
  // A line for every tenth, so that a log shows a long step moving.
  if (static_cast<int>(std::floor(bar_ * kTenths)) > printedTenths_) PrintProgress();
}

void HeadlessFrontEnd::ProgressSetMessage(const char* text) {
  if (status_ == Text(text)) return;
  status_ = Text(text);
  PrintProgress();
}

// Notes the tenth on every line, status changes included, so that the bar does not announce the
// same tenth again. At 0.375 it stores 3 and prints "[ 37%] "; the bar's next own line comes at
// 0.4.
void HeadlessFrontEnd::PrintProgress() {
  printedTenths_ = static_cast<int>(std::floor(bar_ * kTenths));
  // Enough because bar_ stays within 0 and 1: the longest text, "[100%] ", takes 8 bytes with its
  // terminator.
  char percent[16];
  std::snprintf(percent, sizeof percent, "[%3d%%] ", static_cast<int>(std::floor(bar_ * 100.0f)));
  PrintLine(percent + status_);
}

void HeadlessFrontEnd::ProgressWaitForOK(REvent* event) {
  if (event != nullptr) event->Signal();
}

void HeadlessFrontEnd::NotifyCompletion(const char* title, const char* message) {
  PrintLine(std::string(Text(title)) + ": " + Text(message));
  CompletionNotificationOptions options;
  options.terminal = options_.errors;
  DeliverCompletionNotification(title, message, options);
}
