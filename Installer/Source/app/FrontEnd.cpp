/*
 * Holds the pointer to the current front end and brings the answers of non-modal windows to the
 * main thread. A Post function puts callback and answer into a heap object and queues it; the
 * matching Deliver function makes the call and then frees the object.
 */
#include "app/FrontEnd.h"

#include <atomic>
#include <optional>

#include "base/InstallerStrings.h"

namespace {

// Read by the engine thread for the notification and the sound, hence atomic.
std::atomic<FrontEnd*> currentFrontEnd{nullptr};

struct AgreementAnswer {
  RtfSheetCallback callback;
  int button;
};

struct InstallFolderAnswer {
  InstallPathCallback callback;
  // A copy, since the caller's text may be gone before delivery; no value means Cancel, which an
  // empty path does not.
  std::optional<std::string> path;
};

int DeliverAgreementAnswer(void* context) {
  auto* answer = static_cast<AgreementAnswer*>(context);
  answer->callback(answer->button);
  delete answer;
  return 0;
}

int DeliverInstallFolderAnswer(void* context) {
  auto* answer = static_cast<InstallFolderAnswer*>(context);
  // The callback must copy the path to keep it: the text dies with the answer below.
  answer->callback(answer->path ? answer->path->c_str() : nullptr);
  delete answer;
  return 0;
}

}  // namespace

void SetFrontEnd(FrontEnd* frontEnd) { currentFrontEnd.store(frontEnd); }

FrontEnd* CurrentFrontEnd() { return currentFrontEnd.load(); }

std::string InstallSheetAnswer(const char* folder, const char* newFolder) {
  std::string path = ToInternalPath(folder != nullptr ? folder : "");
  // Without this separator, "Games" and "New" would run together as "GamesNew".
  EnsureTrailingChar(path, '\\');
  path += ToInternalPath(newFolder != nullptr ? newFolder : "");
  EnsureTrailingChar(path, '\\');
  return path;
}

void PostAgreementAnswer(RtfSheetCallback callback, int button) {
  if (callback == nullptr) return;
  InstallerRunOnMainThread(DeliverAgreementAnswer, new AgreementAnswer{callback, button}, false);
}

void PostInstallFolderAnswer(InstallPathCallback callback, const char* path) {
  if (callback == nullptr) return;
  auto* answer = new InstallFolderAnswer{callback, std::nullopt};
  if (path != nullptr) answer->path = path;
  InstallerRunOnMainThread(DeliverInstallFolderAnswer, answer, false);
}
