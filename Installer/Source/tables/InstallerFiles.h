// Finding the files that the installer ships beside itself or has extracted into the
// temporary data folder, and the place of its data inside the internal archive.
#pragma once

#include <string>

#include "Packages/Vorkel/VFile.h"

// Whether the archive has a file (not a delete marker) of that name.
bool ArchiveHoldsFile(VFileArchiveHandle archive, const char* name);

// "InstallCD\Unpack\<language>\<name>" when the archive holds that file, else
// "InstallCD\Unpack\<name>"; the language is that of the installer's own resources.
std::string GetUnpackPath(VFileArchiveHandle archive, const char* name);

// The first of these that names an existing file, in slash form: the installer's folder
// with the language subfolder, then without it, then the temporary data folder the same
// two ways. The name itself, unchanged, when none does, so that callers test the answer
// with the file API. name may use either separator.
std::string LocateInstallerFile(const char* name);

// Warns when the file at foundPath is spelled on disk otherwise than the end of it that
// name gives: the data were written for a file system that ignores case, and a file that
// only the case-insensitive lookup finds is a fault of the data. Once the user has chosen
// "Skip Warnings", nothing more is reported for the rest of the run.
void ReportFilenameCaseProblem(const char* name, const std::string& foundPath);
