/*
 * Starts the script with its standard output on a pipe and blocks until a port number or end of
 * file arrives there. The destructor ends the child with SIGTERM and reaps it.
 */
#include "Support/LocalHttpServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

LocalHttpServer::LocalHttpServer(const std::string& script, const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // This pipe is not close-on-exec, so the child has to drop the read end explicitly.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string path = std::string(QUORVANE_SOURCE_DIR) + "/Tools/" + script;
  std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    // Zero tells the destructor that there is no child; kill with pid 0 would signal the test's
    // own process group.
    pid_ = 0;
    close(out[0]);
    return;
  }
  FILE* reader = fdopen(out[0], "r");
  if (reader == nullptr || std::fscanf(reader, "%d", &port_) != 1) port_ = 0;
  if (reader != nullptr) {
    std::fclose(reader);
  } else {
    close(out[0]);
  }
}

LocalHttpServer::~LocalHttpServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}
