/*
 * Signs small generated archives with a Python script and checks what the signature calls answer.
 * Data runs from ArchiveOfSize through Signed, which adds the signature block, into Open or one of
 * the Check helpers, which keep an archive open for a single check. The tests look at the returned
 * flag and the result code separately, since the plain call reports as unchecked what the extended
 * call reports as failed. Running them needs python3 and the key fixtures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileSignature.h"
#include "Packages/Vorkel/VrkTestImage.h"
#include "Support/RecordingIOUnit.h"
#include "Support/TempDir.h"
#include "System/Error/Error.h"

namespace {

const std::string kKeyDirectory = QUORVANE_FIXTURES "/keys/";
const std::string kSigner = QUORVANE_SOURCE_DIR "/Tools/vrk_sign.py";
// A 4-byte tag and a 256-byte signature follow the archive: for a size of 300 the tag is at 300
// and the signature at 304 to 559.
constexpr u32 kBlockLength = 4 + 256;

// Reads pairs of hex digits up to the first newline or the end, so 0aff gives 0x0A and 0xFF. A
// lone last digit is dropped.
std::vector<u8> HexBytes(const std::string& path) {
  const std::string hex = TestFiles::Read(path);
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

const std::vector<u8>& TestModulus() {
  static const std::vector<u8> modulus = HexBytes(kKeyDirectory + "test-signing-key.modulus.le.hex");
  return modulus;
}

const std::vector<u8>& TestExponent() {
  static const std::vector<u8> exponent = HexBytes(kKeyDirectory + "test-signing-key.exponent.le.hex");
  return exponent;
}

// An archive of exactly size bytes at the start of the image: header, a 4-entry hash
// table, one file of patterned bytes and the block table at the very end.
std::vector<u8> ArchiveOfSize(u32 size) {
  const u32 dataPosition = Vrk::kHeaderSizeV1 + 4 * Vrk::kHashEntrySize;
  // The size must cover the header, both tables and some data, or this unsigned subtraction wraps;
  // 128 is the smallest size used here.
  const u32 dataSize = size - dataPosition - Vrk::kBlockEntrySize;
  std::vector<u8> image;
  VRKHeader h = VrkTest::PutArchive(image, 0, 4, {{"a.bin", {dataPosition, dataSize, dataSize, VFILE_BLOCK_EXISTS}}});
  // PutArchive puts the block table right after the hash table; move it behind the data.
  std::vector<u8> blockTable(image.begin() + h.blockTablePos, image.begin() + h.blockTablePos + Vrk::kBlockEntrySize);
  image.resize(size);
  // This overwrites the block table's old place right behind the hash table, which is why the
  // table was copied first. The term i * 31 alone repeats every 256 bytes; i >> 8 tells the
  // stretches apart, so byte 256 of the pattern is 1 where byte 0 would be 0.
  for (u32 i = dataPosition; i < size; ++i) image[i] = static_cast<u8>(i * 31 + (i >> 8));
  h.blockTablePos = size - Vrk::kBlockEntrySize;
  h.archiveSize = size;
  VrkTest::PutHeader(image, 0, h);
  VrkTest::Put(image, h.blockTablePos, blockTable.data(), blockTable.size());
  return image;
}

// Signs with the private test key by the project's independent signer.
std::vector<u8> Signed(const std::vector<u8>& image, const char* extra = nullptr) {
  TempDir dir;
  const std::string path = dir / "archive.vrk";
  EXPECT_TRUE(TestFiles::Write(path, std::string(image.begin(), image.end())));
  std::string command = "python3 '" + kSigner + "' '" + path + "' --key '" + kKeyDirectory + "test-signing-key.pem'";
  if (extra != nullptr) command += std::string(" --extra '") + extra + "'";
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
  // that returns one. The signer works on the file in place, so the signed bytes are read from the
  // same path.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = TestFiles::Read(path);
  return std::vector<u8>(bytes.begin(), bytes.end());
}

VFileArchiveHandle Open(std::vector<u8> image) {
  RecordingIOUnit* unit = RecordingIOUnit::Create(std::move(image));
  VFileArchiveHandle handle = nullptr;
  EXPECT_TRUE(VFileOpenArchiveIOUnit(unit, "signed.vrk", 0, 0, &handle));
  IOUnit::Release(unit);
  return handle;
}

struct Check {
  bool returned;
  u32 result;
};

Check CheckWithTestKey(const std::vector<u8>& image, const char* extra = nullptr) {
  VFileArchiveHandle handle = Open(image);
  // The preset value shows up as a mismatch if the call leaves the result unwritten.
  Check check{false, 0xDEAD};
  check.returned = VFileAuthenticateArchiveEx(handle, &check.result, TestModulus().data(), TestModulus().size(),
                                              TestExponent().data(), TestExponent().size(), extra);
  VFileCloseArchive(handle);
  return check;
}

Check CheckBuiltIn(const std::vector<u8>& image) {
  VFileArchiveHandle handle = Open(image);
  Check check{false, 0xDEAD};
  check.returned = VFileAuthenticateArchive(handle, &check.result);
  VFileCloseArchive(handle);
  return check;
}

std::string TopErrorText() {
  const ErrorRecord* top = Error::GetStack();
  return top != nullptr && top->text != nullptr ? top->text : "";
}

// Ties the two kinds of check together: one signed image can serve both the plain call and the
// call with an explicit key only while the two keys are equal.
TEST(VFileSignature, BuiltInKeyIsTheTestKey) {
  EXPECT_EQ(std::vector<u8>(VrkSignature::kBuiltInModulus.begin(), VrkSignature::kBuiltInModulus.end()), TestModulus());
  EXPECT_EQ(std::vector<u8>(VrkSignature::kBuiltInExponent.begin(), VrkSignature::kBuiltInExponent.end()),
            TestExponent());
}

// Sizes around the 64 KiB reads put the held-back block across a read boundary, or the
// whole archive inside the hold.
TEST(VFileSignature, SignedArchivesAreStrongAtEverySize) {
  // At 65535 the signature block runs from 65535 to 65794 and so crosses the end of the first 64
  // KiB; the largest size, 196615, takes several reads.
  for (u32 size : {128u, 300u, 65535u, 65536u, 65537u, 3 * 65536u + 7}) {
    SCOPED_TRACE(size);
    const std::vector<u8> image = Signed(ArchiveOfSize(size));
    ASSERT_EQ(image.size(), size + kBlockLength);
    const Check builtIn = CheckBuiltIn(image);
    EXPECT_TRUE(builtIn.returned);
    EXPECT_EQ(builtIn.result, VFILE_AUTH_STRONG);
    const Check explicitKey = CheckWithTestKey(image);
    EXPECT_TRUE(explicitKey.returned);
    EXPECT_EQ(explicitKey.result, VFILE_AUTH_STRONG);
  }
}

TEST(VFileSignature, OneChangedByteFails) {
  for (u32 size : {300u, 65536u, 65537u}) {
    const std::vector<u8> image = Signed(ArchiveOfSize(size));
    // Inside the tables, the data, at the read boundary, the last archive byte, the tag,
    // and the signature's first and last bytes.
    for (u32 position : {50u, 200u, 65535u, 65536u, size - 1, size, size + 4, size + kBlockLength - 1}) {
      // Not every position exists at every size: 300 gives an image of 560 bytes, so 65535 and
      // 65536 are passed over.
      if (position >= image.size()) continue;
      SCOPED_TRACE(testing::Message() << "size " << size << " position " << position);
      std::vector<u8> changed = image;
      changed[position] ^= 0x01;
      const Check check = CheckWithTestKey(changed);
      EXPECT_FALSE(check.returned);
      // A changed tag also counts as failed, not as unchecked, as long as the block has its full
      // length.
      EXPECT_EQ(check.result, VFILE_AUTH_FAILED);
      EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_NOT_AUTHENTICATED);
      EXPECT_EQ(TopErrorText(), "VFileAuthenticateArchiveEx - VFILE_ERROR_NOT_AUTHENTICATED");
      // The plain check reports anything but a strong signature as unchecked.
      const Check builtIn = CheckBuiltIn(changed);
      EXPECT_FALSE(builtIn.returned);
      EXPECT_EQ(builtIn.result, VFILE_AUTH_UNCHECKED);
    }
  }
}

TEST(VFileSignature, MissingOrCutBlockIsUnchecked) {
  const std::vector<u8> unsigned_ = ArchiveOfSize(65536);
  std::vector<u8> cut = Signed(unsigned_);
  cut.pop_back();
  for (const std::vector<u8>* image : std::vector<const std::vector<u8>*>{&unsigned_, &cut}) {
    // Cleared first, so that the 0 expected below shows that the check set no error.
    VFileError::SetLast(0);
    const Check check = CheckWithTestKey(*image);
    EXPECT_FALSE(check.returned);
    EXPECT_EQ(check.result, VFILE_AUTH_UNCHECKED);
    EXPECT_EQ(VFileGetLastError(), 0u);
  }
}

TEST(VFileSignature, ExtraStringIsSigned) {
  const std::vector<u8> plain = Signed(ArchiveOfSize(1000));
  const std::vector<u8> withExtra = Signed(ArchiveOfSize(1000), "DUSKPAT");
  struct Case {
    const std::vector<u8>* image;
    const char* extra;
    u32 expected;
  };
  // The string must match in full: a changed last letter, one letter more or no string at all
  // fails on the image signed with one, and a string given for the plain image fails too.
  const Case cases[] = {
      {&withExtra, "DUSKPAT", VFILE_AUTH_STRONG}, {&withExtra, nullptr, VFILE_AUTH_FAILED},
      {&withExtra, "", VFILE_AUTH_FAILED},        {&withExtra, "DUSKPAX", VFILE_AUTH_FAILED},
      {&withExtra, "DUSKPATX", VFILE_AUTH_FAILED}, {&plain, "DUSKPAT", VFILE_AUTH_FAILED},
      {&plain, "", VFILE_AUTH_STRONG},             {&plain, nullptr, VFILE_AUTH_STRONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.image == &plain ? "plain" : "extra") << " " << (c.extra ? c.extra : "null"));
    const Check check = CheckWithTestKey(*c.image, c.extra);
    EXPECT_EQ(check.result, c.expected);
    EXPECT_EQ(check.returned, c.expected == VFILE_AUTH_STRONG);
  }
}

TEST(VFileSignature, CallerKeyMustBeWhole) {
  const std::vector<u8> image = Signed(ArchiveOfSize(500));
  // One handle serves every case. The two strong results come last, after the failed ones, so a
  // failure must leave nothing behind in the archive.
  VFileArchiveHandle handle = Open(image);
  const std::vector<u8>& m = TestModulus();
  const std::vector<u8>& e = TestExponent();
  const std::vector<u8> zeroModulus(256, 0);
  const std::vector<u8> zeroExponent(4, 0);
  std::vector<u8> otherModulus = m;
  otherModulus[0] ^= 0x02;  // still odd, still as long, not the signer's
  struct Case {
    const char* what;
    const u8* modulus;
    u32 modulusLength;
    const u8* exponent;
    u32 exponentLength;
    u32 expected;
  };
  // Half a key is not filled up from the built-in one. Since that is the test key, a filled-up
  // half would give a strong result here. Only a key left out entirely selects the built-in key.
  const Case cases[] = {
      {"modulus only", m.data(), 256, nullptr, 0, VFILE_AUTH_FAILED},
      {"exponent only", nullptr, 0, e.data(), 4, VFILE_AUTH_FAILED},
      {"modulus without length", m.data(), 0, e.data(), 4, VFILE_AUTH_FAILED},
      {"exponent without length", m.data(), 256, e.data(), 0, VFILE_AUTH_FAILED},
      {"modulus of 63 bytes", m.data(), 63, e.data(), 4, VFILE_AUTH_FAILED},
      {"modulus 0", zeroModulus.data(), 256, e.data(), 4, VFILE_AUTH_FAILED},
      {"exponent 0", m.data(), 256, zeroExponent.data(), 4, VFILE_AUTH_FAILED},
      {"another key", otherModulus.data(), 256, e.data(), 4, VFILE_AUTH_FAILED},
      {"test key", m.data(), 256, e.data(), 4, VFILE_AUTH_STRONG},
      {"built-in key", nullptr, 0, nullptr, 0, VFILE_AUTH_STRONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u32 result = 0xDEAD;
    const bool returned =
        VFileAuthenticateArchiveEx(handle, &result, c.modulus, c.modulusLength, c.exponent, c.exponentLength, nullptr);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(returned, c.expected == VFILE_AUTH_STRONG);
  }
  VFileCloseArchive(handle);
}

TEST(VFileSignature, ArchivesThatAreNotCheckedStayUnchecked) {
  const std::vector<u8> image = Signed(ArchiveOfSize(500));

  TempDir dir;
  VFileArchiveHandle folder = nullptr;
  ASSERT_TRUE(VFileOpenArchive(dir.Path().c_str(), 0, 0, &folder));
  u32 result = 0xDEAD;
  EXPECT_FALSE(VFileAuthenticateArchive(folder, &result));
  EXPECT_EQ(result, VFILE_AUTH_UNCHECKED);
  result = 0xDEAD;
  EXPECT_FALSE(VFileAuthenticateArchiveEx(folder, &result, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(result, VFILE_AUTH_UNCHECKED);
  VFileCloseArchive(folder);

  int notAnArchive = 0;
  result = 0xDEAD;
  // The handle points to a plain int, so the call has to turn it down as unknown before treating
  // it as an archive.
  EXPECT_FALSE(VFileAuthenticateArchiveEx(reinterpret_cast<VFileArchiveHandle>(&notAnArchive), &result, nullptr, 0,
                                          nullptr, 0, nullptr));
  EXPECT_EQ(result, VFILE_AUTH_UNCHECKED);

  // Once changed in this process, the archive's signed bytes are gone.
  VFileArchiveHandle changed = Open(image);
  // The hook alone marks the archive as changed; its bytes are intact and the signature would
  // otherwise match. It returns true for the close below.
  reinterpret_cast<Archive*>(changed)->closeHook = [](Archive*) { return true; };
  result = 0xDEAD;
  EXPECT_FALSE(VFileAuthenticateArchiveEx(changed, &result, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(result, VFILE_AUTH_UNCHECKED);
  VFileCloseArchive(changed);
}

TEST(VFileSignature, OtherSignatureKindsDoNotExist) {
  VFileArchiveHandle handle = Open(Signed(ArchiveOfSize(500)));
  u32 result = 0xDEAD;
  // This call answers unchecked even for a strongly signed archive, yet it sets the
  // not-authenticated error, whereas the check of an archive without a block leaves the last error
  // at 0.
  EXPECT_FALSE(VFileAuthenticateArchiveCrypto(handle, &result));
  EXPECT_EQ(result, VFILE_AUTH_UNCHECKED);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_NOT_AUTHENTICATED);
  EXPECT_EQ(TopErrorText(), "VFileAuthenticateArchiveCrypto - VFILE_ERROR_NOT_AUTHENTICATED");
  VFileCloseArchive(handle);
}

}  // namespace
