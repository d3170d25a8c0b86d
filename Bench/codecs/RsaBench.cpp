// The signature check's one expensive step: a 2048-bit public operation with the
// test signing key (exponent 65537).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Packages/crypto/Rsa.h"

namespace {

// Tests/Fixtures/keys/test-signing-key.modulus.le.hex
constexpr const char* kModulusHex =
    "0dac38074e4170c3d09846d62bae77f85ff12a631843b3d0b21f6bb27b2444a2"
    "5d5c2a65f366ae9d0512d46adc5aa679d830c64461b65b1530222102e40de5a1"
    "1489ddc1aa4c26f9d510b20480f4434ac553078d60a973c7d2c881d239daca47"
    "bdb6143d3b9cf32d0d6c240d5416ce0a7062cc3d5ced83fa8222d14db3ef7188"
    "3e378402d848953f3564c67bff91c94bbcdd2961af9518779e29446d10cc30b3"
    "efa72411a03d2d476b2464846d5429a5203f2f6906591e69b5b8b909e7ca835f"
    "ce80d2aca2fd8d4af6ec3248021248b4775f88c210291d73ea7acbb81e1b7528"
    "d31e21ebb6ad0662c9887502e9da1389398977a27e2ae020abc92b8df9d1f2c2"
;
// Least significant byte first, like the modulus: 0x01 + (0x01 << 16) = 65537, and the fourth byte
// only pads.
constexpr u8 kExponent[] = {0x01, 0x00, 0x01, 0x00};
constexpr size_t kModulusLength = 256;

std::vector<u8> HexBytes(const char* hex) {
  std::vector<u8> bytes;
  // Takes two digits from the front per round, so "0dac" gives 0x0d, then 0xac. A single digit
  // left at the end is dropped, and a pair that does not start with a hex digit makes std::stoul
  // throw.
  for (std::string text(hex); text.size() >= 2; text.erase(0, 2)) bytes.push_back(static_cast<u8>(std::stoul(text.substr(0, 2), nullptr, 16)));
  return bytes;
}

void PublicOperation2048(benchmark::State& state) {
  std::vector<u8> modulus = HexBytes(kModulusHex);
  RsaKey key;
  RsaKey::Load(&key, modulus.data(), static_cast<u32>(modulus.size()), kExponent, sizeof kExponent);
  // A signature-sized value below the modulus: the modulus with its top byte halved.
  if (modulus.size() != kModulusLength) {
    state.SkipWithError("the modulus is not 2048 bits");
    return;
  }
  std::vector<u8> signature = modulus;
  // The last byte is the most significant one, so 0xc2 becomes 0x61 and the value falls below the
  // modulus at the same length. The length check above keeps this index in range.
  signature[kModulusLength - 1] /= 2;
  std::vector<u8> buffer(signature.size());
  for (auto _ : state) {
    // The operation gets a writable buffer, so each pass starts again from the same value. Both
    // vectors have 256 bytes, so the copy needs no new memory, though its time is part of the
    // measurement.
    buffer = signature;
    bool ok = Rsa::PublicOperation(&key, buffer.data(), static_cast<u32>(buffer.size()));
    if (!ok) state.SkipWithError("public operation refused the value");
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(PublicOperation2048)->Unit(benchmark::kMicrosecond);

}  // namespace
