/*
 * Picks the command named by the first argument from a table and hands it the remaining arguments.
 * The command's result becomes the exit status, while a missing or unknown name ends in one line
 * on stderr and a failure status.
 */
#include <cstdio>
#include <cstring>

#include "VrkTool.h"

namespace {

constexpr const char* kUsage =
    "usage: vrktool create ARCHIVE DIR [--compress none|zlib|bzip2|sparse|MASK] [--level 0|1|2] [--single-unit]"
    " [--checksums crc|md5|both|none] [--user-data BYTES]\n"
    "       vrktool add ARCHIVE NAME FILE\n"
    "       vrktool delete ARCHIVE NAME\n"
    "       vrktool list ARCHIVE\n"
    "       vrktool cat ARCHIVE NAME\n"
    "       vrktool extract ARCHIVE DIR\n"
    "       vrktool verify ARCHIVE [--key MODULUS_HEX EXPONENT_HEX] [--extra TEXT]\n"
    "create, add and delete write the archive under a working name beside it, which takes\n"
    "the archive's name only once the archive is complete: a failure leaves it as it was.\n";

// A new command needs an entry in the table below and its own line in kUsage, which is not built
// from the table.
struct Command {
  const char* name;
  int (*run)(const VrkTool::Arguments& arguments);
};

constexpr Command kCommands[] = {
    {"create", VrkTool::Create}, {"add", VrkTool::Add},         {"delete", VrkTool::Delete},
    {"list", VrkTool::List},     {"cat", VrkTool::Cat},         {"extract", VrkTool::Extract},
    {"verify", VrkTool::Verify},
};

}  // namespace

int main(int argc, char** argv) {
  // Help that was asked for goes to stdout and counts as success.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return VrkTool::kSuccess;
  }
  if (argc >= 2) {
    for (const Command& command : kCommands) {
      // Skips the program's name and the command, so arguments[0] is the archive.
      if (std::strcmp(argv[1], command.name) == 0) return command.run(VrkTool::Arguments(argv + 2, argv + argc));
    }
  }
  return VrkTool::Fail(argc >= 2 ? std::string("unknown command \"") + argv[1] + "\" (try --help)"
                                 : std::string("no command given (try --help)"));
}
