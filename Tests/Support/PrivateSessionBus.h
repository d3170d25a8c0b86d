// A message bus of the test's own (dbus-daemon), so that a test that talks to the
// desktop's services talks only to services it starts itself. The bus activates nothing:
// a name that no test service owns has no owner.
#pragma once

#include <sys/types.h>

#include <string>

#include "Support/TempDir.h"

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  // Stops the bus if it still runs.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // False when dbus-daemon could not be started; Error() says why.
  bool Valid() const { return !address_.empty(); }
  const std::string& Error() const { return error_; }
  // What DBUS_SESSION_BUS_ADDRESS holds for a session on this bus.
  const std::string& Address() const { return address_; }

  // Ends the bus at once, as a desktop session that goes away would.
  void Stop();

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  std::string address_;
  std::string error_;
};
