// Patch blocks applied to their sources: every type, the checks of the header against the
// source, and BSDIFF40 blocks that are sound or reach outside what they hold, each in the
// plain and in the run-length-packed form. Blocks are built here from their fields, so
// that each row shows the one thing that is wrong with it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/InstallerOgg.h"
#include "repack/PatchBlock.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/TempDir.h"

namespace {

// The largest array allocation made while a test watches: a block that claims a huge
// target must be refused before any output is sized from the claim.
std::atomic<bool> gWatchAllocations{false};
std::atomic<size_t> gLargestAllocation{0};

}  // namespace

void* operator new[](std::size_t size) {
  if (gWatchAllocations) gLargestAllocation = std::max<size_t>(gLargestAllocation, size);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) std::abort();
  return memory;
}
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using std::string;
using namespace std::string_literals;

constexpr u8 kCopy = 1;
constexpr u8 kBsDiff = 2;
constexpr u8 kPacked = 4;
constexpr u32 kSignBit = 0x80000000u;

const string kSource = "ABCDEFGH";

string U16(u16 v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
string U32(u32 v) { return U16(static_cast<u16>(v)) + U16(static_cast<u16>(v >> 16)); }
string SignMagnitude(i64 v) { return U32(v < 0 ? static_cast<u32>(-v) | kSignBit : static_cast<u32>(v)); }
u32 CRC(const string& data) {
  return static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

string Hex8(u32 v) {
  char text[9];
  snprintf(text, sizeof text, "%08x", v);
  return text;
}

string Header(u8 type, const string& source, u32 targetSize, u16 headerSize = 24, u8 version = 4) {
  return U16(headerSize) + static_cast<char>(version) + static_cast<char>(type) + U32(CRC(source)) +
         U32(static_cast<u32>(source.size())) + U32(targetSize) + string(8, '\x55');
}

// The parts of a type-2 block. The lengths in its fields follow the parts unless a row sets
// them itself.
struct Difference {
  u32 targetSize;
  std::vector<std::array<i64, 3>> controls;
  string difference;
  string extra;
  std::optional<i64> controlLength = std::nullopt;
  std::optional<i64> differenceLength = std::nullopt;
  std::optional<i64> newSize = std::nullopt;
  string magic = "BSDIFF40";
};

string Slot(i64 v) { return SignMagnitude(v) + "\xEE\xEE\xEE\xEE"s; }

string Plain(const Difference& d, const string& source = kSource) {
  string control;
  for (const auto& entry : d.controls) {
    for (i64 v : entry) control += SignMagnitude(v);
  }
  return Header(kBsDiff, source, d.targetSize) + d.magic + Slot(d.controlLength.value_or(control.size())) +
         Slot(d.differenceLength.value_or(d.difference.size())) + Slot(d.newSize.value_or(d.targetSize)) + control +
         d.difference + d.extra;
}

string LiteralRuns(const string& bytes) {
  string out;
  for (size_t i = 0; i < bytes.size(); i += 128) {
    const string piece = bytes.substr(i, 128);
    out += static_cast<char>(0x80 | (piece.size() - 1));
    out += piece;
  }
  return out;
}

// Zero runs for every two or more zero bytes, literal runs between them.
string PackRuns(const string& bytes) {
  string out;
  string literal;
  for (size_t i = 0; i < bytes.size();) {
    size_t zeros = 0;
    while (i + zeros < bytes.size() && bytes[i + zeros] == '\0' && zeros < 128) ++zeros;
    if (zeros >= 2) {
      out += LiteralRuns(literal);
      literal.clear();
      out += static_cast<char>(zeros - 1);
      i += zeros;
    } else {
      literal += bytes[i++];
    }
  }
  return out + LiteralRuns(literal);
}

string PackedHeader(const string& plainHeader, u32 expandedSize) {
  string head = plainHeader.substr(0, 24);
  head[3] = static_cast<char>(kPacked);
  return head + U32(expandedSize);
}

string Packed(const string& plain) {
  return PackedHeader(plain, static_cast<u32>(plain.size())) + PackRuns(plain.substr(24));
}

const string kFlunked = "(PTCApply_BSDiff flunked.)";

struct Case {
  string name;
  string block;
  string expected;  // the target, or when fails the detail of the error
  bool fails = false;
  string source = kSource;
  u32 recordedCRC = 0;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

Case Ok(string name, string block, string target) { return {std::move(name), std::move(block), std::move(target)}; }
Case Fails(string name, string block, string detail) {
  return {std::move(name), std::move(block), std::move(detail), true};
}

// The packed form of a BSDIFF40 block: control and difference, then "ABCD" as a literal
// run (0x83) and four zero bytes (0x03) as the extra block, which is the whole target.
const string kRunsTarget = "ABCD\0\0\0\0"s;
const Difference kRunsDifference{8, {{0, 8, 0}}, "", kRunsTarget};
const string kRunsPlain = Plain(kRunsDifference);
const string kRunsLead = PackedHeader(kRunsPlain, static_cast<u32>(kRunsPlain.size())) +
                         LiteralRuns(kRunsPlain.substr(24, kRunsPlain.size() - 24 - kRunsTarget.size()));

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      Ok("CopyIgnoresTheSource", Header(kCopy, "not this source", 5) + "abcde", "abcde"),
      Ok("EmptyCopy", Header(kCopy, "", 0), ""),
      Fails("CopyShorterThanItsTarget", Header(kCopy, kSource, 5) + "abc",
            "(Patch data truncated: 27 bytes, 29 needed.)"),
      Fails("ShorterThanTheHeader", Header(kCopy, kSource, 0).substr(0, 23),
            "(Patch data truncated: 23 bytes, 24 needed.)"),
      Fails("HeaderSizeNot24", Header(kCopy, kSource, 0, 25), "(Invalid header: size 25, version 4.)"),
      Fails("HeaderSizeIsSigned", Header(kCopy, kSource, 0, 0xFFFF), "(Invalid header: size -1, version 4.)"),
      Fails("VersionNot4", Header(kCopy, kSource, 0, 24, 3), "(Invalid header: size 24, version 3.)"),

      // The source size is checked before any CRC is computed: this block's CRC is also
      // wrong, and a computed one would be reported otherwise.
      {"SourceSizeBeforeCRC", Header(kBsDiff, "ABCDEFG!X", 0), "(Invalid source file size: expected 9, actual 8.)",
       true},
      {"RecordedCRCIsTheActualOne", Header(kBsDiff, kSource, 0),
       "(CRC mismatch: expected 0x" + Hex8(CRC(kSource)) + ", actual 0x12345678.)", true, kSource, 0x12345678},
      {"ComputedCRCMismatch", Header(kBsDiff, "ABCDEFGX", 0),
       "(CRC mismatch: expected 0x" + Hex8(CRC("ABCDEFGX")) + ", actual 0x" + Hex8(CRC(kSource)) + ".)", true},
      {"RecordedCRCIsTrusted", Header(kBsDiff, "ABCDEFGX", 0), "", false, kSource, CRC("ABCDEFGX")},

      Ok("HeaderOnly", Header(kBsDiff, kSource, 0), ""),
      Ok("HeaderOnlyOfAnyType", Header(7, kSource, 0), ""),
      Fails("HeaderOnlyCannotHoldATarget", Header(kBsDiff, kSource, 5), kFlunked),
      Fails("UnknownType", Header(3, kSource, 4) + "abcd", "(Unknown flags: 3.)"),
      Fails("TooShortForTheFields", Plain({0, {}, "", ""}).substr(0, 40), kFlunked),

      Ok("RunsOfBothKinds", kRunsLead + "\x83" "ABCD" "\x03", kRunsTarget),
      Ok("ZeroRunCutAtTheExpandedSize", kRunsLead + "\x83" "ABCD" "\x7F", kRunsTarget),
      Ok("LiteralRunCutAtTheExpandedSize", kRunsLead + "\x83" "ABCD" "\x8F" "\0\0\0\0"s, kRunsTarget),
      Ok("InputAfterTheExpandedSizeIsIgnored", kRunsLead + "\x83" "ABCD" "\x03" "\x85" "xy", kRunsTarget),
      Fails("LiteralRunPastThePackedData", kRunsLead + "\x83" "ABCD" "\x83" "\0\0"s, kFlunked),
      Fails("RunsEndBeforeTheExpandedSize", kRunsLead + "\x83" "ABCD" "\x02", kFlunked),
      Fails("ExpandedSizeBelowTheHeader", PackedHeader(kRunsPlain, 10) + "\x7F\x7F\x7F\x7F", kFlunked),
      Fails("ExpandedSizeBelowTheFields", PackedHeader(kRunsPlain, 40) + "\x7F\x7F\x7F\x7F", kFlunked),
      Fails("PackedShorterThan32", PackedHeader(kRunsPlain, 76) + "\x81", kFlunked),
  };

  // Differences in both forms. The source is "ABCDEFGH".
  const struct {
    const char* name;
    Difference difference;
    std::optional<string> target;  // none: the block fails
  } differences[] = {
      {"EditAndAppend", {10, {{8, 2, 0}}, "\0\0\0\x01\0\0\0\0"s, "XY"}, "ABCEEFGHXY"},
      {"NegativeSeek", {8, {{4, 0, -4}, {4, 0, 0}}, string(8, '\0'), ""}, "ABCDABCD"},
      {"ExtraBetweenDifferences", {6, {{2, 2, 4}, {2, 0, 0}}, "\0\0\0\0"s, "--"}, "AB--GH"},
      {"OldBytesPastTheSourceAreNotAdded", {4, {{0, 0, 6}, {4, 0, 0}}, "\x01\x01" "ab", ""}, "HIab"},
      {"OldBytesBeforeTheSourceAreNotAdded", {4, {{0, 0, -2}, {4, 0, 0}}, "ab\x01\x01", ""}, "abBC"},
      {"FarSeeksStayOutside", {2, {{0, 0, -0x7FFFFFFF}, {1, 0, 0x7FFFFFFF}, {0, 0, 0x7FFFFFFF}, {1, 0, 0}}, "xy", ""},
       "xy"},
      {"FieldsWithoutBlocks", {0, {}, "", ""}, ""},
      {"DifferencePastItsBlock", {10, {{8, 2, 0}}, "\0\0\0\0\0\0"s, "WXYZ"}, std::nullopt},
      {"ExtraPastItsBlock", {10, {{6, 4, 0}}, string(8, '\0'), "XY"}, std::nullopt},
      {"DifferencePastTheTarget", {4, {{5, 0, 0}}, string(4, '\0'), ""}, std::nullopt},
      {"ExtraPastTheTarget", {4, {{2, 3, 0}}, "\0\0"s, "XY"}, std::nullopt},
      {"ControlLeftOver", {10, {{8, 2, 0}, {0, 0, 0}}, string(8, '\0'), "XY"}, std::nullopt},
      {"DifferenceLeftOver", {9, {{7, 2, 0}}, string(8, '\0'), "XY"}, std::nullopt},
      {"ExtraLeftOver", {9, {{8, 1, 0}}, string(8, '\0'), "XY"}, std::nullopt},
      {"ControlRunsOut", {10, {{7, 2, 0}}, string(8, '\0'), "XY"}, std::nullopt},
      {"NegativeDifferenceCount", {2, {{-1, 3, 0}}, "", "XY"}, std::nullopt},
      {"NegativeExtraCount", {2, {{2, -1, 0}}, "\0\0"s, ""}, std::nullopt},
      {"PartialControlEntry", {2, {{2, 0, 0}}, "\0\0"s, "", 8}, std::nullopt},
      {"NegativeControlLength", {2, {{2, 0, 0}}, "\0\0"s, "", -12}, std::nullopt},
      {"DifferenceLengthBeyondTheBlock", {2, {{2, 0, 0}}, "\0\0"s, "", std::nullopt, 0x7FFFFFFF}, std::nullopt},
      {"NewSizeNotTheTargetSize", {2, {{2, 0, 0}}, "\0\0"s, "", std::nullopt, std::nullopt, 3}, std::nullopt},
      {"WrongMagic", {2, {{2, 0, 0}}, "\0\0"s, "", std::nullopt, std::nullopt, std::nullopt, "BSDIFF41"}, std::nullopt},
  };
  for (const auto& row : differences) {
    const string plain = Plain(row.difference);
    for (const bool packed : {false, true}) {
      const string name = string(row.name) + (packed ? "_Packed" : "_Plain");
      const string block = packed ? Packed(plain) : plain;
      cases.push_back(row.target ? Ok(name, block, *row.target) : Fails(name, block, kFlunked));
    }
  }
  return cases;
}

string ErrorText(const string& detail) {
  return "<ErrorApplyingPatchblock.ptc> " + detail + " <ContactTechSupport> (VLUpdate::PTCApply)";
}

class PatchBlockCase : public ::testing::TestWithParam<Case> {};

TEST_P(PatchBlockCase, Applies) {
  const Case& c = GetParam();
  // Bytes around the source that would show in the target if one were read.
  const string guard(16, '\x11');
  const string guarded = guard + c.source + guard;
  auto output = std::make_unique<InlineBuffer>();
  const Result result = VLUpdate::PTCApply("block.ptc", c.block.data(), c.block.size(), *output,
                                           guarded.data() + guard.size(), c.source.size(), c.recordedCRC);
  if (c.fails) {
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, ErrorText(c.expected));
  } else {
    ASSERT_EQ(result.severity, Result::SUCCESS) << result.message;
    EXPECT_EQ(string(reinterpret_cast<const char*>(output->Data()), output->Count()), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PatchBlockCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A size of 4 GiB or more cut to 32 bits would pass for a small one: this source "is" 2^32
// bytes and the header expects 0, and the patch "is" 2^32 + 24 bytes. Both are refused
// before anything past the header is read.
TEST(PatchBlock, SizesOf4GiBAreNotCut) {
  auto output = std::make_unique<InlineBuffer>();
  const string block = Header(kBsDiff, "", 0);
  const u64 huge = u64{1} << 32;
  Result result = VLUpdate::PTCApply("block.ptc", block.data(), block.size(), *output, kSource.data(), huge, 0);
  EXPECT_EQ(result.message, ErrorText("(Invalid source file size: expected 0, actual 4294967296.)"));
  result = VLUpdate::PTCApply("block.ptc", block.data(), huge + 24, *output, kSource.data(), 0, 0);
  EXPECT_EQ(result.message, ErrorText("(Patch data too large: 4294967320 bytes.)"));
}

// Targets past the inline storage of the buffer, and long runs of each kind.
TEST(PatchBlock, LargeTargetInBothForms) {
  string source(5 << 20, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 4096);
  string target = source;
  string difference(source.size(), '\0');
  for (size_t i = 1000; i < target.size(); i += 99991) {
    target[i] = static_cast<char>(target[i] + 3);
    difference[i] = 3;
  }
  const string extra = "tail";
  const Difference d{static_cast<u32>(target.size() + extra.size()),
                     {{static_cast<i64>(source.size()), static_cast<i64>(extra.size()), 0}},
                     difference,
                     extra};
  const string plain = Plain(d, source);
  auto output = std::make_unique<InlineBuffer>();
  for (const string& block : {plain, Packed(plain)}) {
    const Result result =
        VLUpdate::PTCApply("block.ptc", block.data(), block.size(), *output, source.data(), source.size(), 0);
    ASSERT_EQ(result.severity, Result::SUCCESS) << result.message;
    EXPECT_TRUE(string(reinterpret_cast<const char*>(output->Data()), output->Count()) == target + extra);
  }
}

TEST(PatchBlock, ClaimedTargetSizesAreCheckedBeforeTheOutputIsSized) {
  const u32 huge = 0x7FFFFF00u;  // a new size must fit 31 bits
  const string plain = Plain({huge, {{4, 0, 0}}, "\0\0\0\0"s, ""});
  // Expanded, this block would hold the whole extra block that its new size asks for.
  const string packedHead = PackedHeader(plain, static_cast<u32>(plain.size()) + huge - 4);
  const struct {
    const char* name;
    string block;
  } rows[] = {
      {"copy", Header(kCopy, kSource, huge) + "abcde"},
      {"header only", Header(kBsDiff, kSource, huge)},
      {"difference", plain},
      {"packed", Packed(plain)},
      // Zero runs can stand for far more than the block's own size; these end early.
      {"packed expanded size", packedHead + PackRuns(plain.substr(24)) + string(1000, '\x7F')},
  };
  auto output = std::make_unique<InlineBuffer>();
  for (const auto& row : rows) {
    gLargestAllocation = 0;
    gWatchAllocations = true;
    const Result result =
        VLUpdate::PTCApply("block.ptc", row.block.data(), row.block.size(), *output, kSource.data(), kSource.size(), 0);
    gWatchAllocations = false;
    EXPECT_EQ(result.severity, Result::ERROR) << row.name;
    EXPECT_LT(gLargestAllocation.load(), size_t{1} << 20) << row.name;
  }
}

TEST(PatchBlock, BothPartsOfAnErrorAreLocalised) {
  const LocalizedStringsScope strings(
      {{"ErrorApplyingPatch%s", "Could not apply %s."}, {"ContactTechSupport", "Please contact support."}});
  auto output = std::make_unique<InlineBuffer>();
  const string block = Header(9, kSource, 1) + "x";
  const Result result =
      VLUpdate::PTCApply("a.ptc", block.data(), block.size(), *output, kSource.data(), kSource.size(), 0);
  EXPECT_EQ(result.message, "Could not apply a.ptc. (Unknown flags: 9.) Please contact support. (VLUpdate::PTCApply)");
}

// An Ogg block needs no source and becomes what the decoder makes of the data behind the
// header; the decoder's own errors come back as they are.
TEST(PatchBlock, OggBlockIsDecodedWithoutASource) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  const string wav = dir / "tone.wav";
  const string ogg = dir / "tone.ogg";
  const string make = "sox -n -r 8000 -c 1 -b 16 '" + wav + "' synth 0.05 sine 440 && oggenc -Q -o '" + ogg +
                      "' '" + wav + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << "needs sox and oggenc (vorbis-tools)";
  const string data = TestFiles::Read(ogg);
  ASSERT_FALSE(data.empty());

  auto direct = std::make_unique<InlineBuffer>();
  ASSERT_EQ(InstallerDecompressOgg(data.data(), static_cast<u32>(data.size()), *direct).severity, Result::SUCCESS);
  auto output = std::make_unique<InlineBuffer>();
  const string block = Header(16, "some other source", 0) + data;
  Result result = VLUpdate::PTCApply("tone.ptc", block.data(), block.size(), *output, nullptr, 0, 0);
  ASSERT_EQ(result.severity, Result::SUCCESS) << result.message;
  const string image(reinterpret_cast<const char*>(output->Data()), output->Count());
  EXPECT_EQ(image.substr(0, 4), "RIFF");
  EXPECT_EQ(image, string(reinterpret_cast<const char*>(direct->Data()), direct->Count()));

  const string broken = Header(16, "", 0) + "not an Ogg stream";
  result = VLUpdate::PTCApply("tone.ptc", broken.data(), broken.size(), *output, nullptr, 0, 0);
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_EQ(result.message.rfind("Couldn't decompress Ogg data: ov_open_callbacks=", 0), 0u) << result.message;
}

TEST(PatchBlock, ApplyPatchTakesTheConvertersOrder) {
  auto output = std::make_unique<InlineBuffer>();
  const string block = Plain({10, {{8, 2, 0}}, "\0\0\0\x01\0\0\0\0"s, "XY"});
  const Result result = ApplyPatch("b.ptc", kSource.data(), kSource.size(), 0, block.data(), block.size(), *output);
  ASSERT_EQ(result.severity, Result::SUCCESS) << result.message;
  EXPECT_EQ(string(reinterpret_cast<const char*>(output->Data()), output->Count()), "ABCEEFGHXY");
}

TEST(PatchBlock, OnlyWholeCopyAndOggBlocksGoWithoutASource) {
  const struct {
    string block;
    bool needsSource;
  } rows[] = {
      {Header(kCopy, "", 0).substr(0, 23), true},
      {Header(kCopy, "", 0), false},
      {Header(16, "", 0), false},
      {Header(kBsDiff, "", 0), true},
      {Header(kPacked, "", 0), true},
      {Header(3, "", 0), true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(PTCCheckHeader(row.block.data(), row.block.size()), row.needsSource) << int(row.block.back());
  }
}

}  // namespace
