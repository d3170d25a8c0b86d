// zlib and bzip2 blocks against python's codecs, in both directions. Decoded bytes are
// compared, never compressed ones: encoders may differ and still agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Packages/compression/Compression.h"
#include "Support/WordText.h"

namespace {

using Bytes = std::vector<u8>;
namespace fs = std::filesystem;

// Exchanges compressed streams with a python script through a temporary folder and checks that
// each side recovers the other's input. A test writes its files first, then runs the script on the
// folder, then reads what the script left there. The file names carry the input and the codec, so
// both sides must agree on them. Our blocks start with a byte naming the method, which is not part
// of the codec's stream; it is cut off before writing and put in front after reading.
const char* const kScript = QUORVANE_SOURCE_DIR "/Tests/Packages/compression/CompressionInterop.py";

// Overwrites bytes 0, 5, 10 and so on, 820 of them in 4096, which leaves four fifths of the text
// compressible.
Bytes WithNoise(Bytes bytes, u32 seed) {
  std::mt19937 generator(seed);
  for (size_t i = 0; i < bytes.size(); i += 5) bytes[i] = static_cast<u8>(generator());
  return bytes;
}

// A file that cannot be opened reads as empty, so a missing result shows up as a failed
// comparison.
Bytes ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The stream's destructor flushes and closes the file, so it is written out before the script
// starts.
void WriteFile(const fs::path& path, const u8* data, size_t size) {
  std::ofstream stream(path, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

class CompressionInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "compression-interop-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string, and creates the folder under a
    // unique name, so parallel runs do not collide.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void RunPython() {
    const std::string command = "python3 '" + std::string(kScript) + "' '" + folder_.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  fs::path folder_;
};

struct Input {
  const char* name;
  Bytes bytes;
};

std::vector<Input> Inputs() {
  return {
      {"zeros", Bytes(4096, 0)},
      {"text", WordText(4096, 1)},
      {"noisy", WithNoise(WordText(4096, 2), 3)},
      {"small", WordText(300, 4)},
      {"large", WithNoise(WordText(20000, 5), 6)},
  };
}

struct Method {
  const char* suffix;
  u8 mask;
};
constexpr Method kMethods[] = {{"zlib", CompressionMethod::kZlib},
                               {"bz2", CompressionMethod::kBZip2}};

TEST_F(CompressionInterop, PythonDecodesOurBlocks) {
  const std::vector<Input> inputs = Inputs();
  for (const Input& input : inputs) {
    for (const Method& method : kMethods) {
      for (u8 level : {0, 1, 2}) {
        const VFileCompressionEntry entry = {method.mask, level};
        Bytes block(input.bytes.size());
        u32 length = 0;
        u8 needsChecksum = 0;
        ASSERT_TRUE(Compression::Compress(block.data(), &length, &needsChecksum, input.bytes.data(),
                                          static_cast<u32>(input.bytes.size()), 1, &entry));
        // Confirms that the block uses this method before its first byte is dropped.
        ASSERT_EQ(block[0], method.mask) << input.name;
        const std::string name =
            std::string(input.name) + "-" + std::to_string(level) + ".ours." + method.suffix;
        WriteFile(folder_ / name, block.data() + 1, length - 1);
      }
    }
  }
  RunPython();
  u32 checked = 0;
  for (const Input& input : inputs) {
    for (const Method& method : kMethods) {
      for (u8 level : {0, 1, 2}) {
        const std::string name = std::string(input.name) + "-" + std::to_string(level) + ".ours." +
                                 method.suffix + ".decoded";
        EXPECT_EQ(ReadFile(folder_ / name), input.bytes) << name;
        ++checked;
      }
    }
  }
  // Two methods at three levels give six files per input, 30 in all.
  EXPECT_EQ(checked, inputs.size() * 6);
}

TEST_F(CompressionInterop, WeDecodePythonsStreams) {
  const std::vector<Input> inputs = Inputs();
  for (const Input& input : inputs) {
    WriteFile(folder_ / (std::string(input.name) + ".raw"), input.bytes.data(), input.bytes.size());
  }
  RunPython();
  // A folder scan that matches nothing would pass silently; the count makes the test fail unless
  // 40 streams were decoded.
  u32 decoded = 0;
  for (const Input& input : inputs) {
    const std::string prefix = std::string(input.name) + ".py.";
    for (const fs::directory_entry& file : fs::directory_iterator(folder_)) {
      const std::string name = file.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      const u8 mask = name.find(".py.zlib") != std::string::npos ? CompressionMethod::kZlib
                                                                 : CompressionMethod::kBZip2;
      // The braces make a vector holding the single byte mask, not a vector of that many bytes.
      Bytes block = {mask};
      const Bytes stream = ReadFile(file.path());
      block.insert(block.end(), stream.begin(), stream.end());
      ASSERT_LT(block.size(), input.bytes.size()) << name << " did not compress";
      Bytes out(input.bytes.size());
      // Goes in as the room in out and comes back as the number of bytes produced.
      u32 length = static_cast<u32>(out.size());
      ASSERT_TRUE(Compression::Decompress(out.data(), &length, block.data(),
                                          static_cast<u32>(block.size())))
          << name;
      ASSERT_EQ(length, input.bytes.size()) << name;
      EXPECT_EQ(out, input.bytes) << name;
      ++decoded;
    }
  }
  // Six zlib and two bzip2 streams per input.
  EXPECT_EQ(decoded, inputs.size() * 8);
}

}  // namespace
