#include "phases/ProgressWindow.h"

#include "app/ShellServices.h"
#include "System/Thread/Event.h"

namespace {

constexpr bool kWait = true;
constexpr bool kNoWait = false;

// Each main-thread side frees the heap copy its posting function made.
int ShowOnMainThread(void* page) {
  auto* copy = static_cast<std::string*>(page);
  InstallerProgressShow(copy->c_str());
  delete copy;
  return 0;
}

int UpdateBarOnMainThread(void* value) {
  auto* copy = static_cast<float*>(value);
  InstallerProgressUpdateBar(*copy);
  delete copy;
  return 0;
}

int SetMessageOnMainThread(void* text) {
  auto* copy = static_cast<std::string*>(text);
  InstallerProgressSetMessage(copy->c_str());
  delete copy;
  return 0;
}

int DisableStopOnMainThread(void*) {
  InstallerProgressDisableStop();
  return 0;
}

int WaitForOKOnMainThread(void* event) {
  InstallerProgressWaitForOK(static_cast<REvent*>(event));
  return 0;
}

int HideOnMainThread(void*) {
  InstallerProgressHide();
  return 0;
}

}  // namespace

void ShowProgressSheet(const char* page) {
  InstallerRunOnMainThread(ShowOnMainThread, new std::string(page != nullptr ? page : ""), kWait);
}

void PostProgressValue(float value) { InstallerRunOnMainThread(UpdateBarOnMainThread, new float(value), kNoWait); }

void SetStatusText(const std::string& text) {
  InstallerRunOnMainThread(SetMessageOnMainThread, new std::string(text), kNoWait);
}

void DisableStopButton() { InstallerRunOnMainThread(DisableStopOnMainThread, nullptr, kNoWait); }

void WaitForOK() {
  // The event stays on this stack: this thread does not return before the press has
  // signalled it, and the window lets go of it then.
  REvent pressed;
  InstallerRunOnMainThread(WaitForOKOnMainThread, &pressed, kNoWait);
  pressed.Wait();
}

void HideProgressSheet() { InstallerRunOnMainThread(HideOnMainThread, nullptr, kWait); }
