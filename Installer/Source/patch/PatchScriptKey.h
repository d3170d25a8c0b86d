// The public key that signs the patch archives, as the generated script sets it into the
// script symbol "PublicKey" for the signature checks of its archives: the key that the
// archive library is built with, and the text that the signatures cover.
#pragma once

#include <string>

// The form of the `signature` attribute: the modulus as upper-case hexadecimal digits
// (byte i from the digits at 2i), "/", the exponent the same way, "/", the signed text.
std::string PatchSigningKeyText();

// The text that patch archives' signatures cover after the archive's bytes: the start-up
// check of the internal archive and the script's archive checks use the same.
const char* PatchSignedText();
