/*
 * Serves the notification interface over a private bus connection. The constructor connects,
 * registers the object and claims the name on the calling thread, and starts the loop thread only
 * when all of that worked. From then on HandleCall passes each call to Answer on the loop thread,
 * which records it and then replies or keeps the invocation. The recorded lists are shared with
 * the test's thread under mutex_, and the destructor stops the loop before it takes anything down.
 */
#include "Support/RecordingNotificationService.h"

#include <cstring>

namespace {

constexpr char kServiceName[] = "org.freedesktop.Notifications";
constexpr char kObjectPath[] = "/org/freedesktop/Notifications";
// Both values are from the D-Bus protocol for RequestName: the flag makes the bus refuse a taken
// name instead of queueing for it, and the reply 1 means the caller now owns the name.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

// GDBus checks incoming calls against this description before they reach the handler, so the
// argument types here must agree with the format strings in Answer.
constexpr char kInterface[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// Takes over the error and frees it, so the caller's pointer must not be used afterwards. A null
// error gives a general text.
std::string Take(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

RecordingNotificationService::RecordingNotificationService(const std::string& busAddress, Behaviour behaviour)
    : behaviour_(behaviour) {
  // A context of its own keeps the service's calls away from the default context, which the code
  // under test may be using.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Calls are dispatched in the context that is the thread's default at registration.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GDBusNodeInfo* node = nullptr;
  if (connection_ == nullptr) {
    error_ = "cannot join the bus: " + Take(error);
  } else if ((node = g_dbus_node_info_new_for_xml(kInterface, &error)) == nullptr) {
    error_ = "bad interface description: " + Take(error);
  } else {
    static const GDBusInterfaceVTable vtable = {HandleCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kObjectPath, node->interfaces[0], &vtable, this,
                                                      nullptr, &error);
    if (registration_ == 0) error_ = "cannot register the service: " + Take(error);
    // The registration holds its own reference to the interface description, so the node can be
    // released here whether or not registering worked.
    g_dbus_node_info_unref(node);
  }
  // The name is asked for only after the object is registered, so a client that sees the name also
  // finds the object. Calls arriving before the thread runs wait in the context.
  if (error_.empty()) {
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kServiceName, kDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 answer = 0;
    if (reply == nullptr) {
      error_ = "cannot ask for the service's name: " + Take(error);
    } else {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
      // If another connection holds the name, the bus answers 3 (exists) rather than 1, and the
      // service counts as not valid.
      if (answer != kPrimaryOwner) error_ = "the service's name is taken";
    }
  }
  // The context must be popped on the thread that pushed it, and before the loop thread begins to
  // run it.
  g_main_context_pop_thread_default(context_);
  if (error_.empty()) thread_ = std::thread([this] { g_main_loop_run(loop_); });
}

RecordingNotificationService::~RecordingNotificationService() {
  // After a failed construction there is no thread to stop. Once the join returns, no handler can
  // run, so the members below are used without the lock.
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  if (connection_ != nullptr) {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // Each kept invocation also holds a reference to the connection, so the connection object can
  // last until these are released.
  for (GDBusMethodInvocation* invocation : unanswered_) g_object_unref(invocation);
  // What the closing queued in the context goes with it.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::vector<RecordingNotificationService::Notification> RecordingNotificationService::Notifications() const {
  // Returns a copy made under the lock, since the loop thread may add to the list at any moment.
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

std::vector<std::string> RecordingNotificationService::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingNotificationService::HandleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* method, GVariant* parameters,
                                              GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<RecordingNotificationService*>(self)->Answer(method, parameters, invocation);
}

void RecordingNotificationService::Answer(const gchar* method, GVariant* parameters,
                                          GDBusMethodInvocation* invocation) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the check for answers, so that calls left unanswered are listed as well.
  calls_.push_back(method);
  if (std::strcmp(method, "Notify") == 0) {
    const gchar* appName = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // The "&s" strings point into parameters and are copied when the notification is stored. A
    // null pointer skips its value: here the replaced id, the icon, the actions, the hints and the
    // timeout.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, nullptr, nullptr, &summary, &body, nullptr, nullptr,
                  nullptr);
    notifications_.push_back({appName, summary, body});
  }
  if (!behaviour_.answers) {
    // Kept with the reference the handler was given, so that the caller waits until the
    // service leaves the bus.
    unanswered_.push_back(invocation);
    return;
  }
  if (std::strcmp(method, "Notify") == 0) {
    // The increment comes first, so the first id is 1; the notification protocol does not allow 0
    // as an id.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++lastId_));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* plain[] = {"body", nullptr};
    const gchar* markup[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", behaviour_.readsMarkup ? markup : plain));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recording", "tests", "1.0", "1.2"));
  } else {
    // Of the declared methods only CloseNotification gets here; it has no results, and null sends
    // an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}
