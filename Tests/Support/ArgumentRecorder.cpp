/*
 * Supplies the recording script and polls for the file it leaves behind.
 */
#include "Support/ArgumentRecorder.h"

#include <thread>

#include "Support/TempDir.h"

std::string ArgumentRecorderScript() {
  // The rename comes last and only if printf succeeded, so a waiting test cannot read a
  // half-written record.
  return "#!/bin/sh\n"
         "printf '%s\\n' \"$0\" \"$@\" > \"$QUORVANE_TEST_RECORD.tmp\" && "
         "mv \"$QUORVANE_TEST_RECORD.tmp\" \"$QUORVANE_TEST_RECORD\"\n";
}

std::string WaitForRecord(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!TestFiles::Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return TestFiles::Read(path);
}
