// A file layer for tests, pushed on top of the stack, for faults of open files that a
// test cannot cause for real at the moment it needs them, or not when it runs as root.
// Each fault applies to the paths or handle names that contain a given text.
#pragma once

#include <string>

namespace HandleFaults {

// Pushes the layer once per process; later calls only clear the faults.
void Install();
void Clear();
// Opens with the write bit fail as the system refuses a user without permission.
void RefuseWriteOpensOf(const std::string& pathPart);
// Close frees the handle as usual, then reports a failure (last file error 8).
void FailClosesOf(const std::string& namePart);
// The handle's information cannot be read (last file error 8), so its size is unknown.
void FailInfoOf(const std::string& namePart);
// Before the next read the file really shrinks to one byte, as if something cut it
// between being sized and being read.
void ShrinkBeforeReadOf(const std::string& namePart);

}  // namespace HandleFaults
