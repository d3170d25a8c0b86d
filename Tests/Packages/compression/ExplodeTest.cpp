/*
 * Tests the Explode decoder through its two callbacks: Decode feeds it a stream from NextPiece and
 * gathers what it hands to Collect, together with the length of each call. Fixed hex vectors pin
 * results and error codes, while ImplodeWriter builds larger streams and keeps the output they
 * should give. The same streams are fed whole and in small pieces, since the result must not
 * depend on where the input is split. Truncated and corrupted streams check that failures are
 * reported with well-formed output, and an external decoder, if installed, is compared on
 * unmodified streams.
 */
#include "Packages/compression/Explode.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Support/ImplodeWriter.h"

namespace {

using Bytes = std::vector<u8>;
using implode_test::ImplodeWriter;

// Takes two digits at a time, so an empty string gives an empty stream and a single digit left at
// the end is ignored.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::string Sha256Hex(const Bytes& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  u8 digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  // Two hex digits and the terminating null that snprintf writes. The %02x keeps leading zeros, so
  // byte 0x0a becomes "0a" and the result has 64 digits.
  char pair[3];
  for (u8 byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Input handed over in pieces of a chosen size; 0 = all at once.
struct PieceSource {
  // Borrowed, not copied: the stream has to outlive the Explode call that reads from it.
  const Bytes* stream;
  size_t pieceSize;
  size_t offset = 0;
};

// Returns the length of the next piece and moves the offset past it. Once the stream is used up,
// left is 0 and so is the returned length, which is how Explode learns that the input has ended.
u32 NextPiece(void* context, const u8** bytes) {
  auto* source = static_cast<PieceSource*>(context);
  size_t left = source->stream->size() - source->offset;
  size_t piece = source->pieceSize == 0 ? left : std::min(left, source->pieceSize);
  *bytes = source->stream->data() + source->offset;
  source->offset += piece;
  return static_cast<u32>(piece);
}

struct Sink {
  Bytes bytes;
  std::vector<u32> pieces;  // the length of every call, refused ones included
  int refuseCall = -1;      // index of the call to refuse, -1 for none
};

// Returning 1 refuses the output and 0 accepts it. A refused piece is counted in pieces but its
// bytes are not kept, so tests can tell how often Explode called from what it delivered.
int Collect(void* context, const u8* bytes, u32 length) {
  auto* sink = static_cast<Sink*>(context);
  int call = static_cast<int>(sink->pieces.size());
  sink->pieces.push_back(length);
  if (call == sink->refuseCall) return 1;
  sink->bytes.insert(sink->bytes.end(), bytes, bytes + length);
  return 0;
}

struct Decoded {
  int result;
  Bytes output;
  std::vector<u32> pieces;
};

// Runs one complete decode with fresh state. Whatever the result code, the output and the call
// lengths gathered up to that point are returned, since failures are also judged by what came
// before them.
Decoded Decode(const Bytes& stream, size_t pieceSize = 0, int refuseCall = -1) {
  PieceSource source{&stream, pieceSize};
  Sink sink;
  sink.refuseCall = refuseCall;
  int result = Explode(NextPiece, &source, Collect, &sink);
  return {result, std::move(sink.bytes), std::move(sink.pieces)};
}

constexpr size_t kPieceSizes[] = {0, 1, 3};  // whole, byte by byte, and pieces that split fields

struct VectorCase {
  const char* id;
  const char* stream;
  std::string expected;
  const char* sha256;  // of the expected output, where the format notes give one
};

// The first byte of a stream is the literal mode and the second the dictionary bits. T3, T4 and T5
// repeat their opening characters at the full reach of dictionaries 6, 4 and 5: 10 + 4086 = 4096,
// 3 + 1021 = 1024 and 3 + 2045 = 2048 bytes back. T10 is T1 with four bytes added, which must be
// ignored after the end code.
TEST(Explode, DecodesTheFormatsVectors) {
  const VectorCase cases[] = {
      {"T1", "00048224258f807f", "AIAIAIAIAIAIA", nullptr},
      {"T2", "010548b6626b1ec922fd42b2180836dd3b5bd85b789dd643f3c7cd93fe57815158d6ab15a50e5ec03f",
       "Peter Piper picked a peck of pickled peppers; a peck of pickled peppers Peter Piper picked.", nullptr},
      {"T3", "000660c4903183460d1b3770e46809f01f08f01f08f01f08f01f08f01f08f01f08f01f08181e4800fc01ff",
       "0123456789" + Repeat('-', 4086) + "0123456789",
       "c6eb4bd983e17d34d20ba780104dcf789d362ade3dec24af5be56f1df638fc71"},
      {"T4", "010462549134c07f08701f0ef001ff", "ABC" + Repeat('-', 1021) + "ABC",
       "c4964247347c712a6d1fb26fe305219213bee20cdb7d6feab53882169f90dc4a"},
      {"T5", "0005f0e4d1d312e03f08f01f04f80f02c40707f801ff", "xyz" + Repeat('-', 2045) + "xyz",
       "406488ef2ec87053db215f5f7e886cf5b83af9726b10c68fc1757a7c549369ae"},
      {"T6", "0006c2881943b62f642fe01f", "abcdab!b!", nullptr},
      {"T7", "0106c00494d2c0fac0021cf00f", "#!" + Repeat('-', 254) + "#!",
       "d59e6e1d5c6dc07d776d79d3f26d2b7bce601dd009761d56eb725bb4622eee25"},
      {"T8", "0004f402fc0761c48c455c02fe01", Repeat('z', 519) + "abc" + "abcabcabcabcabcabcab",
       "5dc387463262c4ee4f9b63e829f925cdbe96062ce0da452c3c9bc23e86d7b583"},
      {"T9", "010462d41f01ff", "ABABA", nullptr},
      {"T10", "00048224258f807fdeadbeef", "AIAIAIAIAIAIA", nullptr},
  };
  for (const VectorCase& c : cases) {
    for (size_t pieceSize : kPieceSizes) {
      SCOPED_TRACE(std::string(c.id) + " in pieces of " + std::to_string(pieceSize));
      Decoded decoded = Decode(FromHex(c.stream), pieceSize);
      EXPECT_EQ(decoded.result, kExplodeOk);
      EXPECT_EQ(decoded.output, FromText(c.expected));
      // Where a digest is given, it also guards the expected text built above, for instance
      // against a wrong repeat count.
      if (c.sha256 != nullptr) {
        EXPECT_EQ(Sha256Hex(decoded.output), c.sha256);
      }
    }
  }
}

struct ErrorCase {
  const char* id;
  const char* stream;
  int result;
  std::string delivered;
};

// Output decoded before the failure must still be delivered: E3 gives "A" and then fails on the
// distance. The literal mode is judged before the dictionary byte is needed, so "02" alone is a
// bad mode, while "00" alone is input that ended.
TEST(Explode, ReportsEachFailureWithTheOutputBeforeIt) {
  const ErrorCase cases[] = {
      {"E1 literal mode 2", "02048224258f807f", kExplodeBadLiteralMode, ""},
      {"E1b literal mode 2 alone", "02", kExplodeBadLiteralMode, ""},
      {"literal mode checked before dictionary", "0207", kExplodeBadLiteralMode, ""},
      {"E2 dictionary 7", "00078224258f807f", kExplodeBadDictionarySize, ""},
      {"dictionary 3", "0103", kExplodeBadDictionarySize, ""},
      {"E3 distance before the start", "0004827e04fc03", kExplodeDistanceTooFar, "A"},
      {"E3b the same with coded literals", "01060e93d10b8991807f", kExplodeDistanceTooFar, "abcabcab"},
      {"E4 cut before the end code", "00048224258f80", kExplodeInputEnded, "AIAIAIAIAIAIA"},
      {"E4b no end code", "0004909461c3e60d", kExplodeInputEnded, "Hello"},
      {"E4c empty", "", kExplodeInputEnded, ""},
      {"mode only", "00", kExplodeInputEnded, ""},
      {"E4d header only", "0004", kExplodeInputEnded, ""},
  };
  for (const ErrorCase& c : cases) {
    for (size_t pieceSize : kPieceSizes) {
      SCOPED_TRACE(std::string(c.id) + " in pieces of " + std::to_string(pieceSize));
      Decoded decoded = Decode(FromHex(c.stream), pieceSize);
      EXPECT_EQ(decoded.result, c.result);
      EXPECT_EQ(decoded.output, FromText(c.delivered));
    }
  }
}

// A mode-0 stream of `count` literals cycling through the byte values, then the end code.
ImplodeWriter LiteralStream(size_t count, u8 literalMode = 0, u8 dictionaryBits = 6) {
  // The writer is returned without an end code, so callers can add copies, call End(), or leave
  // the stream unfinished. Literals run 7, 38, 69 and so on; as 31 is odd, all 256 values come up
  // before one repeats.
  ImplodeWriter writer(literalMode, dictionaryBits);
  for (size_t i = 0; i < count; ++i) writer.Literal(static_cast<u8>(i * 31 + 7));
  return writer;
}

// Output is held back until a full window of 4096 bytes is ready, and the rest goes out at the
// end. 3 * 4096 + 5 literals therefore take four calls, the last with 5 bytes.
TEST(Explode, HandsOutputOverInWindowSizedPieces) {
  struct {
    size_t literals;
    std::vector<u32> pieces;
  } const cases[] = {
      {5, {5}},
      {4096, {4096}},  // an exact multiple ends without an empty call
      {2 * 4096, {4096, 4096}},
      {3 * 4096 + 5, {4096, 4096, 4096, 5}},
  };
  for (const auto& c : cases) {
    ImplodeWriter writer = LiteralStream(c.literals);
    writer.End();
    Decoded decoded = Decode(writer.Bytes());
    EXPECT_EQ(decoded.result, kExplodeOk);
    EXPECT_EQ(decoded.output, writer.Expected());
    EXPECT_EQ(decoded.pieces, c.pieces) << c.literals << " literals";
  }
}

// No call may follow a refused one, so the number of calls shows where Explode stopped. If the
// input has already ended without an end code, that error takes precedence over the refusal of the
// last piece; a refused full window is reported as a refusal even if the stream is unfinished.
TEST(Explode, StopsWhenTheOutputIsRefused) {
  struct {
    const char* name;
    size_t literals;
    bool ends;
    int refuseCall;
    int result;
    size_t calls;
  } const cases[] = {
      {"first full window refused", 3 * 4096, true, 0, kExplodeOutputRefused, 1},
      {"second window refused", 3 * 4096 + 9, true, 1, kExplodeOutputRefused, 2},
      {"last partial piece refused", 4096 + 9, true, 1, kExplodeOutputRefused, 2},
      {"refused after the input ended", 4096 + 9, false, 1, kExplodeInputEnded, 2},
      {"refused window of an unfinished stream", 2 * 4096, false, 0, kExplodeOutputRefused, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImplodeWriter writer = LiteralStream(c.literals);
    if (c.ends) writer.End();
    Decoded decoded = Decode(writer.Bytes(), 0, c.refuseCall);
    EXPECT_EQ(decoded.result, c.result);
    EXPECT_EQ(decoded.pieces.size(), c.calls);
  }

  // A distance error keeps its code even when its partial output is refused.
  Decoded distance = Decode(FromHex("0004827e04fc03"), 0, 0);
  EXPECT_EQ(distance.result, kExplodeDistanceTooFar);
  EXPECT_EQ(distance.pieces, std::vector<u32>{1});
}

// A distance is compared with the output so far, not just with the dictionary reach. With
// dictionary 4, a copy from 1024 back fails after 1023 literals and works after 1024. Once 4096
// bytes are out, even the longest reach has data behind it.
TEST(Explode, ChecksDistancesOnlyUntilTheFirstWindowIsWritten) {
  struct {
    u8 dictionaryBits;
    size_t literals;
    u32 length;
    u32 distance;
    int result;
  } const cases[] = {
      {6, 1, 10, 1, kExplodeOk},  // eleven equal bytes
      {6, 5, 3, 5, kExplodeOk},   // the distance may equal the output so far
      {6, 5, 3, 6, kExplodeDistanceTooFar},
      {6, 5, 2, 6, kExplodeDistanceTooFar},
      {6, 4095, 20, 4096, kExplodeDistanceTooFar},
      {6, 4096, 20, 4096, kExplodeOk},
      {4, 1023, 3, 1024, kExplodeDistanceTooFar},
      {4, 1024, 3, 1024, kExplodeOk},
      {5, 4096, 518, 2048, kExplodeOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.literals) + " literals, copy " + std::to_string(c.length) + " from " +
                 std::to_string(c.distance) + " with dictionary " + std::to_string(c.dictionaryBits));
    ImplodeWriter writer = LiteralStream(c.literals, 0, c.dictionaryBits);
    writer.Copy(c.length, c.distance);
    writer.End();
    Decoded decoded = Decode(writer.Bytes());
    EXPECT_EQ(decoded.result, c.result);
    const Bytes& expected = writer.Expected();
    if (c.result == kExplodeOk) {
      EXPECT_EQ(decoded.output, expected);
    } else {
      // The writer's expected output also covers the bad copy, so only the literals before it are
      // compared.
      EXPECT_EQ(decoded.output, Bytes(expected.begin(), expected.begin() + static_cast<long>(c.literals)));
    }
  }
}

// Random literals and copies, biased to the edges: the longest lengths, the reach of each
// dictionary size, the short distances that overlap, and copies that run across the point where
// the window is written out.
ImplodeWriter RandomItems(u8 literalMode, u8 dictionaryBits, size_t outputSize, u32 seed) {
  std::mt19937 random(seed);
  ImplodeWriter writer(literalMode, dictionaryBits);
  const u32 reach = implode_test::CopyReach(dictionaryBits);
  auto pick = [&](u32 low, u32 high) { return std::uniform_int_distribution<u32>(low, high)(random); };
  while (writer.Expected().size() < outputSize) {
    size_t produced = writer.Expected().size();
    // A copy needs earlier output, so the first item must be a literal. After that about one item
    // in four is.
    if (produced == 0 || pick(0, 3) == 0) {
      writer.Literal(static_cast<u8>(pick(0, 255)));
      continue;
    }
    const u32 lengths[] = {2, 3, 518, pick(2, 20), pick(2, 518)};
    u32 length = lengths[pick(0, 4)];
    // Copies of length 2 have a shorter reach than the others. Neither kind may go back further
    // than the output so far, or the stream would be invalid and the decode would rightly fail.
    u32 limit = std::min<u32>(length == 2 ? implode_test::kShortCopyReach : reach, static_cast<u32>(produced));
    const u32 distances[] = {1, 2, 7, 15, 16, 17, limit, limit - 1, pick(1, limit)};
    // Brings the fixed choices into range: after a single literal the limit is 1, so 17 becomes 1
    // and limit - 1 = 0 is raised to 1.
    u32 distance = std::clamp<u32>(distances[pick(0, 8)], 1, limit);
    writer.Copy(length, distance);
  }
  writer.End();
  return writer;
}

TEST(Explode, CopiesAcrossTheWindowForEveryDictionarySize) {
  for (u8 literalMode : {0, 1}) {
    for (u8 dictionaryBits : {4, 5, 6}) {
      ImplodeWriter writer = RandomItems(literalMode, dictionaryBits, 200000, 17 * dictionaryBits + literalMode);
      // 4093 is just under the window size, so the input boundaries drift against the 4096-byte
      // output windows instead of staying in step with them.
      for (size_t pieceSize : {size_t{0}, size_t{1}, size_t{4093}}) {
        SCOPED_TRACE("mode " + std::to_string(literalMode) + ", dictionary " + std::to_string(dictionaryBits) +
                     ", pieces of " + std::to_string(pieceSize));
        Decoded decoded = Decode(writer.Bytes(), pieceSize);
        EXPECT_EQ(decoded.result, kExplodeOk);
        EXPECT_TRUE(decoded.output == writer.Expected());
      }
    }
  }
}

Bytes SampleText(size_t size) {
  static const char* const kWords[] = {"the ",    "archive ", "sector ", "patch ", "Duskhaven ", "of ",   "and ",
                                       "install ", "data, ",   "file ",   "\n",      "version ",   "1.12 ", "to "};
  std::mt19937 random(7);
  Bytes text;
  while (text.size() < size) {
    const char* word = kWords[random() % std::size(kWords)];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
  }
  // The last word usually runs past the requested size and is cut here, so callers get exactly
  // size bytes.
  text.resize(size);
  return text;
}

Bytes SampleRandom(size_t size) {
  std::mt19937 random(11);
  Bytes bytes(size);
  for (u8& byte : bytes) byte = static_cast<u8>(random());
  return bytes;
}

Bytes SampleRecords(size_t size) {
  Bytes bytes(size);
  // Records of 64 bytes: 40 bytes with the low byte of the record number, then 24 cycling through
  // 0, 1 and 2. Byte 130 is at position 2 of record 2 and becomes 2; byte 170 is at position 42
  // and becomes 170 % 3 = 2.
  for (size_t i = 0; i < size; ++i) bytes[i] = (i % 64 < 40) ? static_cast<u8>(i / 64) : static_cast<u8>(i % 3);
  return bytes;
}

TEST(Explode, TruncatedStreamsReportTheEndOfInput) {
  Bytes data = SampleText(12000);
  Bytes stream = implode_test::ImplodeCompress(data.data(), data.size(), 1, 5);
  ASSERT_EQ(Decode(stream).output, data);
  // Tries each proper prefix, from the empty one to the stream without its last byte. None holds
  // the complete end code, so all must report ended input. Even cuts are fed whole and odd ones
  // byte by byte.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    Bytes prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
    Decoded decoded = Decode(prefix, cut % 2 == 0 ? 0 : 1);
    ASSERT_EQ(decoded.result, kExplodeInputEnded) << "cut at " << cut;
    // This has to come before the comparison below, which would read past the end of data if the
    // output were longer.
    ASSERT_LE(decoded.output.size(), data.size());
    ASSERT_TRUE(std::equal(decoded.output.begin(), decoded.output.end(), data.begin())) << "cut at " << cut;
  }
}

// Delivery rules that hold whatever the stream: pieces of 1 to 4096 bytes, all full but the last.
void ExpectWellFormedPieces(const Decoded& decoded) {
  for (size_t i = 0; i < decoded.pieces.size(); ++i) {
    ASSERT_GE(decoded.pieces[i], 1u);
    if (i + 1 < decoded.pieces.size()) {
      ASSERT_EQ(decoded.pieces[i], kExplodeWindowSize);
    }
    ASSERT_LE(decoded.pieces[i], kExplodeWindowSize);
  }
}

TEST(Explode, SurvivesCorruptedStreams) {
  // Every header: the literal mode is judged first, then the dictionary size.
  for (u32 header = 0; header < 0x10000; ++header) {
    // The high byte of the counter is the literal mode and the low byte the dictionary size:
    // 0x0203 must fail on the mode, 0x0107 on the dictionary. For valid headers the expected value
    // is the result itself, so those only have to finish.
    Bytes stream = {static_cast<u8>(header >> 8), static_cast<u8>(header), 0x5a, 0xc3, 0xff, 0x00, 0x81};
    Decoded decoded = Decode(stream);
    int expected = stream[0] > 1 ? kExplodeBadLiteralMode
                   : (stream[1] < 4 || stream[1] > 6) ? kExplodeBadDictionarySize
                                                      : decoded.result;
    ASSERT_EQ(decoded.result, expected) << "header " << header;
    if (expected == kExplodeBadLiteralMode || expected == kExplodeBadDictionarySize) {
      ASSERT_TRUE(decoded.pieces.empty());
    }
  }

  // Valid streams with bits flipped and bytes replaced, and random bodies behind good headers.
  std::mt19937 random(5);
  Bytes data = SampleText(20000);
  const Bytes streams[] = {
      implode_test::ImplodeCompress(data.data(), data.size(), 0, 6),
      implode_test::ImplodeCompress(data.data(), data.size(), 1, 4),
  };
  for (int round = 0; round < 600; ++round) {
    Bytes stream = streams[round % 2];
    if (round % 3 == 2) {
      // Each third round keeps the two header bytes and fills the rest at random, for a total
      // length of 2 to 3001 bytes.
      stream.resize(2 + random() % 3000);
      for (size_t i = 2; i < stream.size(); ++i) stream[i] = static_cast<u8>(random());
    } else {
      for (u32 flips = 1 + random() % 8; flips > 0; --flips) {
        // Starting at 2 leaves the header intact; otherwise many rounds would end at the header
        // checks and never reach the decoding of items.
        size_t at = 2 + random() % (stream.size() - 2);
        if (random() % 2) stream[at] ^= static_cast<u8>(1u << (random() % 8));
        else stream[at] = static_cast<u8>(random());
      }
    }
    Decoded decoded = Decode(stream, round % 5 == 0 ? 1 : 0);
    SCOPED_TRACE("round " + std::to_string(round));
    // With a good header and a sink that accepts everything, just these three results remain
    // possible. Damage may also leave a stream that decodes normally, so success is allowed.
    EXPECT_TRUE(decoded.result == kExplodeOk || decoded.result == kExplodeInputEnded ||
                decoded.result == kExplodeDistanceTooFar)
        << decoded.result;
    ExpectWellFormedPieces(decoded);
  }
}

// ---- Cross-check with an independent decoder ---------------------------------------------------

constexpr const char* kDynamite = "/usr/bin/dynamite";

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// It decodes only plain literals, and never stops on a stream without an end code, hence the
// time and file-size limits.
bool RunDynamite(const std::string& folder, const Bytes& stream, Bytes& output) {
  std::string in = folder + "/stream.implode";
  std::string out = folder + "/stream.out";
  if (!WriteFile(in, stream)) return false;
  // The limits belong to the shell started by system(), so the test process keeps its own. The
  // quotes keep each path a single argument.
  std::string command = "ulimit -f 65536; timeout 60 " + std::string(kDynamite) + " '" + in + "' '" + out + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  // A missing output file reads as empty. Both files are removed whether or not the command
  // succeeded, so the next run can't pick up old output and the folder can be deleted at the end.
  output = ReadFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return status == 0;
}

TEST(Explode, AgreesWithAnIndependentDecoder) {
  if (access(kDynamite, X_OK) != 0) GTEST_SKIP() << kDynamite << " is not installed";
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char folderTemplate[] = "/tmp/explode-test-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;

  struct {
    const char* name;
    Bytes stream;
    Bytes expected;
  } cases[] = {
      {"text", {}, SampleText(300000)},
      {"random", {}, SampleRandom(60000)},
      {"records", {}, SampleRecords(200000)},
      {"edge items", {}, {}},
  };
  for (u8 dictionaryBits : {4, 5, 6}) {
    for (auto& c : cases) {
      if (c.name == std::string("edge items")) {
        // The edge items depend on the reach of the dictionary, so stream and expected output are
        // both rebuilt in each pass. The other cases keep their data and are only compressed
        // again. Literal mode is 0 throughout, as the other decoder needs plain literals.
        ImplodeWriter writer = RandomItems(0, dictionaryBits, 150000, 99 + dictionaryBits);
        c.stream = writer.Bytes();
        c.expected = writer.Expected();
      } else {
        c.stream = implode_test::ImplodeCompress(c.expected.data(), c.expected.size(), 0, dictionaryBits);
      }
      SCOPED_TRACE(std::string(c.name) + ", dictionary " + std::to_string(dictionaryBits));
      Decoded ours = Decode(c.stream);
      ASSERT_EQ(ours.result, kExplodeOk);
      Bytes theirs;
      ASSERT_TRUE(RunDynamite(folder, c.stream, theirs));
      EXPECT_TRUE(theirs == c.expected) << "independent decoder gave " << theirs.size() << " bytes";
      EXPECT_TRUE(ours.output == c.expected) << "we gave " << ours.output.size() << " bytes";
    }
  }
  // rmdir deletes only an empty directory, which works because RunDynamite has removed its two
  // files.
  rmdir(folder.c_str());
}

// Many tests above take their streams from the writer, so its code tables are checked against
// strings written out by hand. The samples include short and long codes, from 4 bits for a space
// to 13 bits for 0xFF.
TEST(ImplodeWriter, CodesMatchTheFormatsTables) {
  using implode_test::CodeText;
  EXPECT_EQ(CodeText(implode_test::LiteralCodes()[' ']), "1111");
  EXPECT_EQ(CodeText(implode_test::LiteralCodes()['e']), "11011");
  EXPECT_EQ(CodeText(implode_test::LiteralCodes()[0x00]), "00001001001");
  EXPECT_EQ(CodeText(implode_test::LiteralCodes()[0x1A]), "0000001001001");
  EXPECT_EQ(CodeText(implode_test::LiteralCodes()[0xE1]), "000000101011");
  EXPECT_EQ(CodeText(implode_test::LiteralCodes()[0xFF]), "0000000000000");
  EXPECT_EQ(CodeText(implode_test::LengthCodes()[1]), "101");
  EXPECT_EQ(CodeText(implode_test::LengthCodes()[15]), "0000000");
  EXPECT_EQ(CodeText(implode_test::DistanceCodes()[22]), "0100001");
  EXPECT_EQ(CodeText(implode_test::DistanceCodes()[63]), "00000000");
}

}  // namespace
