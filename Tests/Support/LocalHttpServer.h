// A python3 HTTP server script of Tools/ run for a test on 127.0.0.1: the script prints
// its port as its first line and stops by itself after its lifetime; the object stops it
// sooner when it goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class LocalHttpServer {
 public:
  // script is a file name under Tools/; arguments follow it.
  LocalHttpServer(const std::string& script, const std::vector<std::string>& arguments);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool Valid() const { return port_ > 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path, which starts with '/'.
  std::string Url(const std::string& path) const;

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};
