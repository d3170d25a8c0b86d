/*
 * Signs a test archive by running the project's Python signer in a shell and turning its exit
 * status into a bool.
 */
#include "Support/ArchiveSigning.h"

#include <cstdio>

#include "Support/ShellCommand.h"

bool SignArchiveWithTestKey(const std::string& path) { return SignArchiveWithTestKey(path, ""); }

bool SignArchiveWithTestKey(const std::string& path, const std::string& signedText) {
  std::string command = "python3 '" QUORVANE_SOURCE_DIR "/Tools/vrk_sign.py' '" + path + "' --key '" +
                        QUORVANE_FIXTURES "/keys/test-signing-key.pem'";
  if (!signedText.empty()) command += " --extra '" + signedText + "'";
  // Starts as a failure, so only a reported status of 0 counts as signed.
  int status = -1;
  const std::string output = RunShellCommand(command, &status);
  if (status != 0) std::fprintf(stderr, "%s: %s\n", command.c_str(), output.c_str());
  return status == 0;
}
