// For tests of calls that must never wait on a FIFO: the call runs on a thread of its
// own, and when it has not returned in time the FIFO is opened and closed from the other
// side until it does, so that a call that waits there fails the test instead of hanging it.
#pragma once

#include <functional>
#include <string>

// True when call returned within a second without help.
bool ReturnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& call);
