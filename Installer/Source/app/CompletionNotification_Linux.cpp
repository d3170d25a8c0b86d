// The desktop's notification service, reached through libnotify on the session bus, and
// the terminal's bell.
//
// libnotify waits for the service without a limit an installer can use: each of its bus
// calls may take the bus's own 25 s, and it makes several. So the calls run on a thread
// of their own, and the caller waits for that thread only as long as it was told. A
// thread that is still waiting then ends on its own when the bus gives up.
#include <libnotify/notify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "app/CompletionNotificationPlatform.h"
#include "base/TextTemplates.h"
#include "System/Thread/Event.h"
#include "System/Thread/Thread.h"

namespace {

// libnotify and the bus library beneath it, which nothing else in the installer uses.
constexpr const char* kNotificationLogDomains[] = {"libnotify", "GLib-GIO"};
constexpr char kMarkupCapability[] = "body-markup";
constexpr char kBell = '\a';

// libnotify keeps its connection and its name for the whole process: one request at a
// time, including one that its caller has stopped waiting for.
std::atomic<bool> requestPending{false};

// Shared by the caller and the thread; whichever lets go last frees it. The thread
// writes shown and reason before it signals done, and the caller reads them only after.
struct Request {
  std::string busAddress;
  std::string title;
  std::string message;
  REvent done;
  bool shown = false;
  std::string reason;
};

// libnotify and the bus library write their complaints (a bus that went away, a service
// that is missing) to standard error, over a terminal's progress display; what failed is
// told through the reason instead.
void DropMessages(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool SilenceNotificationLibraries() {
  for (const char* domain : kNotificationLogDomains)
    g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION), DropMessages,
                      nullptr);
  return true;
}

// What failed and the library's reason, which is freed.
std::string Failure(const std::string& what, GError** error) {
  std::string reason = what + ": " + (*error != nullptr ? (*error)->message : "no reason given");
  g_clear_error(error);
  return reason;
}

// The message goes as the body; a service that reads markup in bodies would take '<' and
// '&' in it for markup, so for such a service they are escaped.
std::string BodyFor(const std::string& message) {
  GList* capabilities = notify_get_server_caps();
  bool markup = false;
  for (GList* item = capabilities; item != nullptr; item = item->next)
    markup = markup || g_strcmp0(static_cast<const char*>(item->data), kMarkupCapability) == 0;
  g_list_free_full(capabilities, g_free);
  if (!markup) return message;
  gchar* escaped = g_markup_escape_text(message.c_str(), -1);
  std::string body = escaped;
  g_free(escaped);
  return body;
}

bool Show(const Request& request, std::string* reason) {
  const std::string& title = request.title;
  GError* error = nullptr;
  // libnotify talks to the process's shared connection to the session's bus.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    *reason = Failure("Could not reach the session bus at " + request.busAddress + " for the completion notification",
                      &error);
    return false;
  }
  // By default a session bus that goes away terminates the process that used it.
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  bool shown = false;
  // The product's name names the sender too.
  if (!notify_init(title.c_str())) {
    *reason = "libnotify could not start for the completion notification";
  } else {
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), BodyFor(request.message).c_str(), nullptr);
    shown = notify_notification_show(notification, &error);
    if (!shown)
      *reason = Failure("The desktop's notification service did not take the completion notification", &error);
    g_object_unref(notification);
    // Lets go of the connection, so that the next request finds the session's bus anew.
    notify_uninit();
  }
  g_object_unref(bus);
  return shown;
}

u32 ShowOnThisThread(void* argument) {
  const std::unique_ptr<std::shared_ptr<Request>> holder(static_cast<std::shared_ptr<Request>*>(argument));
  Request& request = **holder;
  // Whatever the bus library queues for this thread stays in a context of its own, freed
  // here, instead of piling up in the process's default one that nobody runs.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  request.shown = Show(request, &request.reason);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  requestPending = false;
  request.done.Signal();
  return 0;
}

}  // namespace

bool ShowDesktopNotification(const std::string& busAddress, const std::string& title, const std::string& message,
                             u32 waitMilliseconds, std::string* reason) {
  static const bool silenced = SilenceNotificationLibraries();
  (void)silenced;

  if (requestPending.exchange(true)) {
    *reason = "An earlier completion notification is still waiting for the desktop's notification service";
    return false;
  }
  auto request = std::make_shared<Request>();
  request->busAddress = busAddress;
  request->title = title;
  request->message = message;
  auto* handle = new std::shared_ptr<Request>(request);
  if (!Thread::CreateDetached(ShowOnThisThread, handle, "Completion notification")) {
    delete handle;
    requestPending = false;
    *reason = "Could not start the thread for the completion notification";
    return false;
  }
  if (request->done.WaitTimeout(waitMilliseconds) == nullptr) {
    *reason = FormatFull("The desktop's notification service did not take the completion notification within %u ms",
                         waitMilliseconds);
    return false;
  }
  if (!request->shown) *reason = request->reason;
  return request->shown;
}

bool IsDesktopNotificationPending() { return requestPending; }

bool RingTerminalBell(int terminal) {
  if (isatty(terminal) != 1) return false;
  ssize_t written;
  while ((written = write(terminal, &kBell, 1)) < 0 && errno == EINTR) {
  }
  return written == 1;
}
