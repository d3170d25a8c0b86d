// Strong signatures on test archives: the private test key (whose public half is the
// built-in key of test builds) applied by the project's own signer, Tools/vrk_sign.py.
#pragma once

#include <string>

// Appends the signature block to the archive file at path; the signer's complaint, if
// any, goes to the test's output.
bool SignArchiveWithTestKey(const std::string& path);
// The same over the archive's bytes followed by a signed text, as patch archives are.
bool SignArchiveWithTestKey(const std::string& path, const std::string& signedText);
