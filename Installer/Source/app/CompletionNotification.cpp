#include "app/CompletionNotification.h"

#include <cstdlib>

#include "app/CompletionNotificationPlatform.h"
#include "app/PrintableText.h"
#include "System/Path/Path.h"

namespace {

constexpr char kSessionBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// The sender's name when neither the product nor the application has one.
constexpr char kDefaultSenderName[] = "Installer";
constexpr size_t kBundleExtensionLength = sizeof ".app" - 1;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Only the variable counts: without it the desktop's bus library would go looking for a
// bus elsewhere, and might start one. "" when there is none.
std::string SessionBusAddress() { return Text(std::getenv(kSessionBusVariable)); }

// The notification service needs a sender's name, and an empty headline tells the user
// nothing: without the product's name the application's own stands in ("Installer" for
// Installer.app).
std::string SenderName(const char* title) {
  std::string name = PrintableText(Text(title), LineBreaks::kToBlanks);
  if (!name.empty()) return name;
  char application[Path::kMaxPath];
  if (Path::GetApplicationPath(application, sizeof application)) {
    std::string file = Path::GetFileName(application);
    if (Path::HasBundleExtension(file.c_str(), static_cast<u32>(file.size())))
      file.resize(file.size() - kBundleExtensionLength);
    name = PrintableText(file, LineBreaks::kToBlanks);
  }
  return name.empty() ? kDefaultSenderName : name;
}

}  // namespace

CompletionNotice DeliverCompletionNotification(const char* title, const char* message,
                                               const CompletionNotificationOptions& options) {
  CompletionNotice notice{CompletionNotice::Delivery::kDesktop, {}};
  const std::string busAddress = SessionBusAddress();
  // Both texts come from the product's tables.
  if (!busAddress.empty() &&
      ShowDesktopNotification(busAddress, SenderName(title), PrintableText(Text(message), LineBreaks::kKeep),
                              options.serviceWaitMilliseconds, &notice.reason))
    return notice;
  notice.delivery =
      RingTerminalBell(options.terminal) ? CompletionNotice::Delivery::kBell : CompletionNotice::Delivery::kNone;
  return notice;
}
