/*
 * Builds the same small application bundle in two forms: as a list of archive entries and as files
 * on disk. Both take the property list from InfoPlist and the program from ArgumentRecorderScript,
 * so the two forms differ only in how they are delivered.
 */
#include "Support/ReplacementInstallers.h"

#include <sys/stat.h>

#include "Support/ArgumentRecorder.h"
#include "Support/TempDir.h"

namespace {

constexpr char kProgramName[] = "Installer";

// The version goes into the XML as it stands, so it must not contain markup characters.
std::string InfoPlist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>\n"
         "<key>CFBundleExecutable</key><string>" +
         std::string(kProgramName) +
         "</string>\n"
         "<key>QuorvaneFileVersion</key><string>" +
         version + "</string>\n</dict></plist>\n";
}

}  // namespace

std::vector<GameTree::ArchiveFile> ReplacementArchiveFiles(const std::string& version) {
  // Archive names use backslashes, and the command list repeats the same strings, so its extract
  // lines match the entries exactly.
  const std::string plist = "Installer.app\\Contents\\Info.plist";
  const std::string program = std::string("Installer.app\\Contents\\MacOS\\") + kProgramName;
  return {
      {plist, InfoPlist(version)},
      {program, ArgumentRecorderScript()},
      {"prepatch.lst", "extract " + plist + "\r\nextract " + program + "\r\nexecute Installer.app\r\n"},
  };
}

bool WriteReplacementBundle(const std::string& bundlePath, const std::string& version) {
  // The steps below run in order and stop at the first failure. The mode is set last because the
  // file must exist first.
  const std::string program = bundlePath + "/Contents/MacOS/" + kProgramName;
  return TestFiles::MakeDirectories(bundlePath + "/Contents/MacOS") &&
         TestFiles::Write(bundlePath + "/Contents/Info.plist", InfoPlist(version)) &&
         TestFiles::Write(program, ArgumentRecorderScript()) && chmod(program.c_str(), 0755) == 0;
}
