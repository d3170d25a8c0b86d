// The lines that an install has written to gInstallLog so far, read back as the player
// reads them in the page: the log is written to a scratch file and emptied, and the lines
// of its newest entry come back in order, still XML-escaped, without their CR LF.
#pragma once

#include <string>
#include <vector>

// scratchFile is overwritten. When the page cannot be written or holds no entry, the one
// line returned says so, so that a comparison with the expected lines fails visibly.
std::vector<std::string> TakeInstallLogLines(const std::string& scratchFile);
