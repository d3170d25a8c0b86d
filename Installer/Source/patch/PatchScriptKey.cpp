#include "patch/PatchScriptKey.h"

#include "Packages/Vorkel/VFileSignature.h"
#include "base/InstallerStrings.h"

// What the patch archives' signatures cover after the archive bytes: seven upper-case
// letters, a setting of the build like its key. The default goes with the tests' key.
#ifndef QUORVANE_PATCH_SIGNED_TEXT
#define QUORVANE_PATCH_SIGNED_TEXT "DUSKPAT"
#endif

namespace {

constexpr char kSignedText[] = QUORVANE_PATCH_SIGNED_TEXT;
constexpr unsigned kSignedTextLength = 7;

constexpr bool IsSignedTextForm(const char* text) {
  for (unsigned i = 0; i < kSignedTextLength; ++i) {
    if (text[i] < 'A' || text[i] > 'Z') return false;
  }
  return text[kSignedTextLength] == '\0';
}
static_assert(IsSignedTextForm(kSignedText), "QUORVANE_PATCH_SIGNED_TEXT must be seven upper-case letters");

template <typename Bytes>
std::string UpperHex(const Bytes& bytes) {
  return ToUpper(HexEncode(std::string(bytes.begin(), bytes.end())));
}

}  // namespace

std::string PatchSigningKeyText() {
  return UpperHex(VrkSignature::kBuiltInModulus) + "/" + UpperHex(VrkSignature::kBuiltInExponent) + "/" + PatchSignedText();
}

const char* PatchSignedText() { return kSignedText; }
