// The commands of vrktool, a small program that makes, changes, reads and checks
// archives from the command line. Each command returns the program's exit status.
#pragma once

#include <string>
#include <vector>

#include "System/Types.h"

namespace VrkTool {

using Arguments = std::vector<std::string>;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Writes "vrktool: <text>" as the one line of a failure and returns kFailure.
int Fail(const std::string& text);

// The archive's name for a path: '/' as '\'.
std::string ArchiveName(const std::string& path);
// The names of the listed files, as the listing gives them; false when it fails.
bool ListNames(const std::string& archivePath, std::vector<std::string>* names, std::string* error);

int Create(const Arguments& arguments);
int Add(const Arguments& arguments);
int Delete(const Arguments& arguments);
int List(const Arguments& arguments);
int Cat(const Arguments& arguments);
int Extract(const Arguments& arguments);
int Verify(const Arguments& arguments);

}  // namespace VrkTool
