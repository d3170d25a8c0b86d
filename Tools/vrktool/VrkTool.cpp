/*
 * Gives the commands one shared way to report failure and to turn typed paths into archive names.
 */
#include "VrkTool.h"

#include <cstdio>

namespace VrkTool {

int Fail(const std::string& text) {
  std::fprintf(stderr, "vrktool: %s\n", text.c_str());
  return kFailure;
}

std::string ArchiveName(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

}  // namespace VrkTool
