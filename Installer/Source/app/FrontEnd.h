// What the shell's bridges need of whatever shows the install to the user: a terminal, a
// headless run that waits for nobody, or a test double. Exactly one front end is current;
// the bridges of ShellServices.h hand the engine's requests to it.
//
// Every method runs on the main thread, except NotifyCompletion and PlaySound, which run on
// the thread that asked for them. Texts arrive as the engine gave them: button texts may
// carry an '&' accelerator marker that the front end removes or turns into a key; paths
// are in slash form.
#pragma once

#include <string>
#include <vector>

#include "app/ShellServices.h"
#include "base/Result.h"
#include "System/Thread/Event.h"
#include "System/Types.h"

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Modal: returns when a button closed the window, with 1 or 2. button2 null means one
  // button. Results with an empty message are not shown.
  virtual int ShowMessageWindow(const std::vector<Result>& results, const char* message, const char* button1,
                                const char* button2) = 0;
  // Modal: returns the root folder of the requested disc in internal form (what
  // InstallerFindOpticalVolume answers once the disc is in), or "" when the user cancelled.
  virtual std::string RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) = 0;

  // Not modal: both return at once and answer later through the callback, on the main
  // thread (PostAgreementAnswer, PostInstallFolderAnswer). The install-folder window
  // answers InstallSheetAnswer of the chosen folder, or null when cancelled.
  virtual void ShowAgreement(const char* pagePath, const char* button1, const char* button2, RtfSheetCallback callback,
                             bool scrollToEnd) = 0;
  virtual void ShowInstallFolder(const char* folder, const char* productName, const char* newFolder, u64 installSize,
                                 InstallPathCallback callback) = 0;

  // The progress window: page "" is the plain form. The bar never goes back. WaitForOK
  // turns the stop button into an OK button whose press signals the event.
  virtual void ProgressShow(const char* page) = 0;
  virtual void ProgressUpdateBar(float value) = 0;
  virtual void ProgressSetMessage(const char* text) = 0;
  virtual void ProgressWaitForOK(REvent* event) = 0;
  virtual void ProgressDisableStop() = 0;
  virtual void ProgressHide() = 0;

  virtual void NotifyCompletion(const char* title, const char* message) = 0;
  // The design plays no sound on this platform; the call is still delivered so that a
  // front end may show or record it.
  virtual void PlaySound(const char* path) = 0;
};

// The front end the bridges use, or null. Set on the main thread before the engine runs;
// the caller keeps ownership and clears it before destroying the object. Without one the
// windows answer at once as if dismissed (the message window with its first button, the
// disc request and the install-folder window as cancelled, the agreement with its second
// button), so that nothing waits for an answer that cannot come.
void SetFrontEnd(FrontEnd* frontEnd);
FrontEnd* CurrentFrontEnd();

// What the install-folder window answers for Install: the folder in internal form with a
// trailing "\", followed by the new folder in internal form, the whole with a trailing "\".
std::string InstallSheetAnswer(const char* folder, const char* newFolder);

// Queue the answer of a window that is not modal, to be delivered on the main thread when
// it next drains its queue. A null path is the install-folder window's Cancel.
void PostAgreementAnswer(RtfSheetCallback callback, int button);
void PostInstallFolderAnswer(InstallPathCallback callback, const char* path);
