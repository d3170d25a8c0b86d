// verify: the strong signature check, with the built-in key or one given in hex.
#include <cstdio>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileSignature.h"
#include "System/String/String.h"
#include "VrkTool.h"

namespace VrkTool {
namespace {

// The bytes in the order of the digits (byte i from the characters at 2i).
bool ParseHex(const std::string& text, std::vector<u8>* bytes) {
  // Two digits make a byte, so an odd count cannot be right; empty text is refused as well.
  if (text.empty() || text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = String::HexDigitValue(text[i]);
    const int low = String::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit is the high half: "a3" gives 10 << 4 | 3, which is 163.
    bytes->push_back(static_cast<u8>(high << 4 | low));
  }
  return true;
}

const char* Verdict(u32 result) {
  switch (result) {
    case VFILE_AUTH_STRONG: return "STRONG";
    case VFILE_AUTH_FAILED: return "FAILED";
    default: return "UNCHECKED";
  }
}

}  // namespace

int Verify(const Arguments& arguments) {
  if (arguments.empty()) return Fail("usage: vrktool verify ARCHIVE [--key MODULUS_HEX EXPONENT_HEX] [--extra TEXT]");
  std::vector<u8> modulus;
  std::vector<u8> exponent;
  std::string extra;
  // Tells an empty --extra from none at all: the first passes a pointer to an empty string, the
  // second null.
  bool hasExtra = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    // Both values must be present. With "--key" and one value after it the test fails, and the
    // last branch reports the option.
    if (arguments[i] == "--key" && i + 2 < arguments.size()) {
      if (!ParseHex(arguments[i + 1], &modulus) || !ParseHex(arguments[i + 2], &exponent)) {
        return Fail("--key takes the modulus and the exponent as hex digits");
      }
      i += 2;
    } else if (arguments[i] == "--extra" && i + 1 < arguments.size()) {
      extra = arguments[++i];
      hasExtra = true;
    } else {
      return Fail("unknown option or missing value: " + arguments[i]);
    }
  }

  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(arguments[0].c_str(), 0, 0, &archive)) {
    return Fail("cannot open the archive \"" + arguments[0] + "\"");
  }
  // The return value of the check is not looked at, so this start value is the verdict if the call
  // leaves result alone.
  u32 result = VFILE_AUTH_UNCHECKED;
  // Without --key both pointers are null and both lengths 0.
  VFileAuthenticateArchiveEx(archive, &result, modulus.empty() ? nullptr : modulus.data(),
                             static_cast<u32>(modulus.size()), exponent.empty() ? nullptr : exponent.data(),
                             static_cast<u32>(exponent.size()), hasExtra ? extra.c_str() : nullptr);
  // Closed before the verdict is used, so both returns below leave no archive open.
  VFileCloseArchive(archive);
  std::printf("%s\n", Verdict(result));
  std::fflush(stdout);
  // The verdict is printed in every case, but only STRONG gives success; UNCHECKED ends in Fail
  // just as FAILED does.
  if (result == VFILE_AUTH_STRONG) return kSuccess;
  return Fail(std::string("the archive \"") + arguments[0] + "\" has no strong signature: " + Verdict(result));
}

}  // namespace VrkTool
