// The engine's windows, handed to the current front end. The modal ones run on the main
// thread while the caller waits; the others are called there already.
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"

namespace {

// Front-end methods get empty text where the engine passed null. ShowMessageWindow's button2 goes
// through unwrapped, so there null stays distinct from "".
const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The caller's request and the answer, on the caller's stack: it waits for the answer.
struct MessageWindowRequest {
  const std::vector<Result>* results;
  const char* message;
  const char* button1;
  const char* button2;
  int answer;
};

// The three names are borrowed from the waiting caller; the answer is a string of its own, so it
// outlives whatever the front end built it from.
struct DiscRequest {
  const char* volumeName;
  const char* fileName;
  const char* discLabel;
  std::string answer;
};

// The 0 returned carries no meaning: the outcome travels in request->answer, which keeps the
// caller's starting value when there is no front end.
int ShowMessageWindowOnMainThread(void* context) {
  auto* request = static_cast<MessageWindowRequest*>(context);
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd == nullptr) return 0;
  // ShowMessageWindow takes the list by reference, so a null list needs a real empty one to stand
  // in; being static, it is built once and outlasts the call.
  static const std::vector<Result> kNoResults;
  request->answer = frontEnd->ShowMessageWindow(request->results != nullptr ? *request->results : kNoResults,
                                                Text(request->message), Text(request->button1), request->button2);
  return 0;
}

int RequestDiscOnMainThread(void* context) {
  auto* request = static_cast<DiscRequest*>(context);
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd == nullptr) return 0;
  request->answer =
      frontEnd->RequestDisc(Text(request->volumeName), Text(request->fileName), Text(request->discLabel));
  return 0;
}

}  // namespace

int InstallerShowErrorSheet(const std::vector<Result>* results, const char* message, const char* button1,
                            const char* button2) {
  // The 1 is what the caller gets when no front end exists to ask. The request lives in this stack
  // frame, so the call below has to wait until the window is answered.
  MessageWindowRequest request{results, message, button1, button2, 1};
  InstallerRunOnMainThread(ShowMessageWindowOnMainThread, &request, true);
  return request.answer;
}

std::string InstallerRequestCD(const char* volumeName, const char* fileName, const char* discLabel) {
  // Without a front end the answer stays empty, and the caller gets "".
  DiscRequest request{volumeName, fileName, discLabel, {}};
  InstallerRunOnMainThread(RequestDiscOnMainThread, &request, true);
  return request.answer;
}

// The answer comes through callback, not as a return value, so a missing front end must still post
// one: 2. The unnamed second parameter is ignored.
void InstallerShowRtfSheet(const char* path, const char*, const char* button1, const char* button2,
                           RtfSheetCallback callback, bool scrollToEnd) {
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd == nullptr) {
    PostAgreementAnswer(callback, 2);
    return;
  }
  // The converted path is a temporary that ends with this statement; a front end that needs it
  // after returning must keep a copy.
  frontEnd->ShowAgreement(ToPosixPath(Text(path)).c_str(), Text(button1), Text(button2), callback, scrollToEnd);
}

// Both paths reach the front end in slash form, as temporaries that last only for the call. With
// no front end the callback is posted a null folder, so the engine still gets its answer. The two
// unnamed flags are ignored.
void InstallerShowPathSheet(const char* basePath, const char* productName, const char* appendingToPath,
                            u64 installSize, bool, bool, InstallPathCallback callback) {
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd == nullptr) {
    PostInstallFolderAnswer(callback, nullptr);
    return;
  }
  frontEnd->ShowInstallFolder(ToPosixPath(Text(basePath)).c_str(), Text(productName),
                              ToPosixPath(Text(appendingToPath)).c_str(), installSize, callback);
}

void InstallerProgressShow(const char* page) {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->ProgressShow(Text(page));
}

// The value is handed on unclamped; keeping it in range is up to the caller or the front end.
void InstallerProgressUpdateBar(float value) {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->ProgressUpdateBar(value);
}

void InstallerProgressSetMessage(const char* text) {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->ProgressSetMessage(Text(text));
}

// With a front end the event is passed on as it is, null included, and signalling it becomes the
// front end's task.
void InstallerProgressWaitForOK(REvent* event) {
  FrontEnd* frontEnd = CurrentFrontEnd();
  if (frontEnd != nullptr)
    frontEnd->ProgressWaitForOK(event);
  else if (event != nullptr)
    event->Signal();  // nobody can press OK, so the waiting engine thread must not hang
}

void InstallerProgressDisableStop() {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->ProgressDisableStop();
}

void InstallerProgressHide() {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->ProgressHide();
}

void PlayInstallerSound(const char* path) {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->PlaySound(Text(path));
}

// Dropped silently when there is no front end, like the sound and the progress calls: none of them
// has an answer that someone waits for.
void NotifyUserOfCompletion(const char* title, const char* message) {
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->NotifyCompletion(Text(title), Text(message));
}
