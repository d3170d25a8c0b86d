// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on
// a test's bus: it records every notification it is sent, and it answers like a real
// service, or never answers at all, as the test asks. It runs on a thread of its own,
// with a bus connection of its own, so the code under test reaches it only through the
// bus.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingNotificationService {
 public:
  struct Behaviour {
    bool answers = true;
    bool readsMarkup = false;  // lists "body-markup" among its capabilities
  };

  // The arguments of one Notify call.
  struct Notification {
    std::string appName;
    std::string summary;
    std::string body;
  };

  RecordingNotificationService(const std::string& busAddress, Behaviour behaviour);
  // Leaves the bus; callers still waiting for an answer get the bus's error.
  ~RecordingNotificationService();
  RecordingNotificationService(const RecordingNotificationService&) = delete;
  RecordingNotificationService& operator=(const RecordingNotificationService&) = delete;

  // False when the service could not join the bus or take its name; Error() says why.
  bool Valid() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  std::vector<Notification> Notifications() const;
  // The names of every method called, in order, answered or not.
  std::vector<std::string> Calls() const;

 private:
  static void HandleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  void Answer(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);

  Behaviour behaviour_;
  std::string error_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::vector<Notification> notifications_;
  std::vector<std::string> calls_;
  std::vector<GDBusMethodInvocation*> unanswered_;
  guint32 lastId_ = 0;
};
