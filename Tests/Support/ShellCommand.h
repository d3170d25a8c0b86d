// Runs a command line through /bin/sh for tests that drive outside tools (encoders,
// reference decoders, checkers). Arguments are the caller's to quote.
#pragma once

#include <string>

// What the command wrote on standard output and standard error, in order; exitStatus
// receives its exit status, or -1 when it could not run or did not exit normally.
std::string RunShellCommand(const std::string& command, int* exitStatus);
