// Ogg files are made at run time with sox and oggenc; oggdec's output is the reference
// for the samples and python3's wave module for the header.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/InstallerOgg.h"
#include "base/OggMemorySource.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Support/ShellCommand.h"
#include "Support/TempDir.h"

namespace {

// The RIFF header takes 12 bytes, the format chunk 24 and the head of the data chunk 8, 44 in all,
// so the first sample lies at this offset.
constexpr u32 kHeaderSize = 44;

// Lets a path with spaces pass through the shell as one word. The path must hold no single quote
// itself, since that would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::vector<u8> Bytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// Owning the buffer by pointer makes a Decoded movable but not copyable. Image copies by length,
// so zero bytes among the samples stay in the string.
struct Decoded {
  Result result;
  std::unique_ptr<InlineBuffer> wav = std::make_unique<InlineBuffer>();
  std::string Image() const { return std::string(reinterpret_cast<const char*>(wav->Data()), wav->Count()); }
};

Decoded Decode(const std::vector<u8>& ogg) {
  Decoded decoded;
  decoded.result = InstallerDecompressOgg(ogg.data(), static_cast<u32>(ogg.size()), *decoded.wav);
  return decoded;
}

// The tests compare whole messages, so a change in this frame fails them just as a change in the
// detail does.
std::string OggError(const std::string& detail) {
  return "Couldn't decompress Ogg data: " + detail + ". <ContactTechSupport> (InstallerDecompressOgg)";
}

class InstallerOgg : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its tools or its
  // folder.
  void SetUp() override {
    const struct {
      const char* tool;
      const char* package;
    } tools[] = {{"sox", "sox"}, {"oggenc", "vorbis-tools"}, {"oggdec", "vorbis-tools"}, {"python3", "python3"}};
    for (const auto& t : tools) {
      int status = 0;
      RunShellCommand(std::string("command -v ") + t.tool, &status);
      ASSERT_EQ(status, 0) << t.tool << " is not installed (Debian package " << t.package
                           << "); the install script must add it";
    }
    ASSERT_TRUE(dir_.Valid());
  }

  // An Ogg Vorbis file of a sine per channel (different frequencies, so that swapped
  // channels show); length is a sox duration ("3", "100s" for 100 samples) or null for
  // no samples at all (sox's "synth 0" would never end).
  std::vector<u8> MakeOgg(u32 rate, u32 channels, const char* length) {
    // The number keeps the files of one test apart. gtest builds a new fixture for each test, so
    // if MakeOgg is the first helper called, its files are named sound0.
    const std::string base = dir_ / ("sound" + std::to_string(count_++));
    // sox's null input is endless silence, and trimming it to length 0 leaves a wav with a header
    // and no samples.
    std::string synth = " trim 0 0";
    if (length != nullptr) {
      synth = std::string(" synth ") + length;
      // Channel 0 gets 440 Hz and channel 1 gets 990 Hz.
      for (u32 c = 0; c < channels; ++c) synth += " sine " + std::to_string(440 + 550 * c);
    }
    int status = 0;
    const std::string sox = RunShellCommand("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                                " -b 16 " + Quoted(base + ".wav") + synth,
                                            &status);
    // A fatal ASSERT can't stand in a function that returns a value, so a failed tool is reported
    // with its output and the test goes on.
    EXPECT_EQ(status, 0) << sox;
    const std::string oggenc =
        RunShellCommand("oggenc -Q -o " + Quoted(base + ".ogg") + " " + Quoted(base + ".wav"), &status);
    EXPECT_EQ(status, 0) << oggenc;
    return Bytes(TestFiles::Read(base + ".ogg"));
  }

  // oggdec's samples of the same data: 16-bit signed little-endian, interleaved.
  std::vector<u8> Reference(const std::vector<u8>& ogg) {
    const std::string base = dir_ / ("reference" + std::to_string(count_++));
    EXPECT_TRUE(TestFiles::Write(base + ".ogg", std::string(ogg.begin(), ogg.end())));
    int status = 0;
    // The -R switch writes bare samples without a header, so the result compares with the image
    // from kHeaderSize on.
    const std::string output =
        RunShellCommand("oggdec -Q -R -o " + Quoted(base + ".raw") + " " + Quoted(base + ".ogg"), &status);
    EXPECT_EQ(status, 0) << output;
    return Bytes(TestFiles::Read(base + ".raw"));
  }

  // "channels sample-width rate frames" as python3's wave module reads the image.
  std::string WaveModuleView(const std::string& image) {
    const std::string path = dir_ / ("image" + std::to_string(count_++) + ".wav");
    EXPECT_TRUE(TestFiles::Write(path, image));
    int status = 0;
    // The script stands in single quotes for the shell and so uses none itself. The path after it
    // becomes sys.argv[1], and print adds the newline that the expected texts end with.
    const std::string output = RunShellCommand(
        "python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())' " +
            Quoted(path),
        &status);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  TempDir dir_;
  int count_ = 0;
};

// The largest difference between two runs of 16-bit samples of equal length.
int LargestDifference(const u8* a, const u8* b, size_t bytes) {
  // An empty run also gives 0, so the caller has to rule that out before it takes a small result
  // for a match.
  int largest = 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    // The cast restores the sign: 0xFFFF becomes -1, one step from 0 and not 65535. The difference
    // is taken in int, where even 32767 - (-32768) = 65535 fits.
    const int x = static_cast<i16>(Vrk::LoadU16(a + i));
    const int y = static_cast<i16>(Vrk::LoadU16(b + i));
    largest = std::max(largest, std::abs(x - y));
  }
  return largest;
}

// The sizes are asserted first because the comparison reads both buffers up to the reference's
// length. A failed ASSERT leaves only this function, and the calling test runs on. Samples may
// differ by 2 steps of the 16-bit scale, which leaves room for decoders that round differently.
void ExpectSamplesMatch(const Decoded& decoded, const std::vector<u8>& reference) {
  ASSERT_EQ(decoded.wav->Count(), kHeaderSize + reference.size());
  ASSERT_GT(reference.size(), 0u);
  EXPECT_LE(LargestDifference(decoded.wav->Data() + kHeaderSize, reference.data(), reference.size()), 2);
}

TEST_F(InstallerOgg, ConvertsToAWavImage) {
  struct Case {
    u32 rate;
    u32 channels;
  };
  for (const Case& c : {Case{22050, 1}, Case{44100, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const std::vector<u8> ogg = MakeOgg(c.rate, c.channels, "1.5");
    const Decoded decoded = Decode(ogg);
    ASSERT_EQ(decoded.result.severity, Result::SUCCESS) << decoded.result.message;
    const std::vector<u8> reference = Reference(ogg);
    ExpectSamplesMatch(decoded, reference);

    const u8* header = decoded.wav->Data();
    // The header is checked against the length of oggdec's output, not the converter's own count.
    // In the stereo case 1.5 seconds are 66150 frames of 4 bytes, so this is 264600.
    const u32 dataBytes = static_cast<u32>(reference.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(Vrk::LoadU32(header + 4), dataBytes + 36);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 8), 8), "WAVEfmt ");
    EXPECT_EQ(Vrk::LoadU32(header + 16), 16u);
    EXPECT_EQ(Vrk::LoadU16(header + 20), 1u);
    EXPECT_EQ(Vrk::LoadU16(header + 22), c.channels);
    EXPECT_EQ(Vrk::LoadU32(header + 24), c.rate);
    // Bytes per second, 44100 * 2 * 2 = 176400 in the stereo case; the field after it is the size
    // of one frame, 4 bytes there.
    EXPECT_EQ(Vrk::LoadU32(header + 28), c.rate * c.channels * 2);
    EXPECT_EQ(Vrk::LoadU16(header + 32), c.channels * 2);
    EXPECT_EQ(Vrk::LoadU16(header + 34), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 36), 4), "data");
    EXPECT_EQ(Vrk::LoadU32(header + 40), dataBytes);

    EXPECT_EQ(WaveModuleView(decoded.Image()), std::to_string(c.channels) + " 2 " + std::to_string(c.rate) + " " +
                                                   std::to_string(dataBytes / (2 * c.channels)) + "\n");
  }
}

// A valid stream without sound is a success, and its image is a complete header with a data size
// of 0.
TEST_F(InstallerOgg, StreamWithoutSamplesGivesAnEmptyWav) {
  const Decoded decoded = Decode(MakeOgg(22050, 1, nullptr));
  ASSERT_EQ(decoded.result.severity, Result::SUCCESS) << decoded.result.message;
  ASSERT_EQ(decoded.wav->Count(), kHeaderSize);
  EXPECT_EQ(Vrk::LoadU32(decoded.wav->Data() + 4), 36u);
  EXPECT_EQ(Vrk::LoadU32(decoded.wav->Data() + 40), 0u);
  EXPECT_EQ(WaveModuleView(decoded.Image()), "1 2 22050 0\n");
}

// Joins bytes without looking at them, so it serves for streams, raw samples and stray text alike.
std::vector<u8> Chain(const std::vector<u8>& first, const std::vector<u8>& second) {
  std::vector<u8> both = first;
  both.insert(both.end(), second.begin(), second.end());
  return both;
}

TEST_F(InstallerOgg, ChainedStreamsMustKeepRateAndChannels) {
  const std::vector<u8> stereo44 = MakeOgg(44100, 2, "3");
  const std::vector<u8> stereo22 = MakeOgg(22050, 2, "3");
  const std::vector<u8> mono22 = MakeOgg(22050, 1, "3");

  // A first stream whose sound fits into one page: oggdec skips it in a chain, so each
  // stream is decoded on its own for the reference.
  const std::vector<u8> onePage = MakeOgg(22050, 1, "0.5");
  const Decoded same = Decode(Chain(onePage, mono22));
  ASSERT_EQ(same.result.severity, Result::SUCCESS) << same.result.message;
  ExpectSamplesMatch(same, Chain(Reference(onePage), Reference(mono22)));
  // 0.5 and 3 seconds make 7/2 seconds of 22050 two-byte samples, 154350 bytes behind a single
  // header.
  EXPECT_EQ(same.wav->Count(), kHeaderSize + 22050 * 2 * 7 / 2);

  struct Case {
    const char* label;
    std::vector<u8> ogg;
    std::string message;
  };
  // Each case changes only the rate or only the channel count. The message puts the smaller number
  // first whichever stream leads, so a fall and a rise read the same.
  const Case cases[] = {
      {"rate falls", Chain(stereo44, stereo22), OggError("sample rate not constant, 22050:44100")},
      {"rate rises", Chain(stereo22, stereo44), OggError("sample rate not constant, 22050:44100")},
      {"channels rise", Chain(mono22, stereo22), OggError("channel count not constant, 1:2")},
      {"channels fall", Chain(stereo22, mono22), OggError("channel count not constant, 1:2")},
      // A last stream short enough to come within the read that crosses into it.
      {"short mono tail", Chain(stereo44, MakeOgg(44100, 1, "100s")), OggError("channel count not constant, 1:2")},
      {"short slow tail", Chain(stereo44, MakeOgg(22050, 2, "100s")),
       OggError("sample rate not constant, 22050:44100")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded decoded = Decode(c.ogg);
    EXPECT_EQ(decoded.result.severity, Result::ERROR);
    EXPECT_EQ(decoded.result.message, c.message);
  }
}

TEST_F(InstallerOgg, DataThatIsNotAWholeOggStreamFails) {
  const std::vector<u8> ogg = MakeOgg(44100, 2, "2");
  // The start of the last page: cutting there loses only whole pages.
  size_t lastPage = 0;
  // The bound is a sum because ogg.size() - 4 would wrap round for fewer than 4 bytes.
  for (size_t i = 0; i + 4 <= ogg.size(); ++i) {
    if (std::memcmp(ogg.data() + i, "OggS", 4) == 0) lastPage = i;
  }
  // A last page at 0 would mean a single page, and the cut there would leave no data.
  ASSERT_GT(lastPage, 0u);
  auto cut = [&](size_t size) { return std::vector<u8>(ogg.begin(), ogg.begin() + size); };
  const std::string notVorbis = OggError("ov_open_callbacks=" + std::to_string(OV_ENOTVORBIS));

  struct Case {
    const char* label;
    std::vector<u8> data;
    std::string message;
  };
  // Without all the Vorbis headers the open itself fails, and 100 bytes are too few for them. Once
  // the headers are whole, a missing end is "stream cut short", even if it is one byte. A bare
  // "OggS" behind the stream counts too, as it begins a page that never finishes.
  const Case cases[] = {
      {"nothing", {}, notVorbis},
      {"a wav file", Bytes(TestFiles::Read(dir_ / "sound0.wav")), notVorbis},  // the source of ogg
      {"text", Bytes(std::string(5000, 'x')), notVorbis},
      {"cut in the headers", cut(100), notVorbis},
      {"cut in the sound", cut(ogg.size() / 2), OggError("stream cut short")},
      {"cut at a page", cut(lastPage), OggError("stream cut short")},
      {"last byte missing", cut(ogg.size() - 1), OggError("stream cut short")},
      {"a page begun after the end", Chain(ogg, Bytes("OggS")), OggError("stream cut short")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The converter is called directly, not through Decode, so that the buffer can hold known
    // bytes beforehand.
    Decoded decoded;
    decoded.wav->Resize(3);
    std::memcpy(decoded.wav->Data(), "old", 3);
    decoded.result = InstallerDecompressOgg(c.data.data(), static_cast<u32>(c.data.size()), *decoded.wav);
    EXPECT_EQ(decoded.result.severity, Result::ERROR);
    EXPECT_EQ(decoded.result.message, c.message);
    EXPECT_EQ(decoded.Image(), "old") << "a failure before the samples leaves the buffer alone";
  }

  // Bytes around the pages that begin none are skipped, as the decoder skips them.
  const Decoded plain = Decode(ogg);
  ASSERT_EQ(plain.result.severity, Result::SUCCESS) << plain.result.message;
  // Unlike the bare "OggS" above, neither "lead" nor "TAG tail" begins a page.
  const Decoded padded = Decode(Chain(Chain(Bytes("lead"), ogg), Bytes("TAG tail")));
  EXPECT_EQ(padded.result.severity, Result::SUCCESS) << padded.result.message;
  EXPECT_EQ(padded.Image(), plain.Image());
}

TEST(OggMemorySource, ReadsWholeItemsLikeFread) {
  const char* text = "0123456789";
  OggMemorySource source{reinterpret_cast<const u8*>(text), 10, 0};
  char buffer[16] = {};
  // Three items of 4 bytes are asked for and two fit into 10 bytes. The result counts items, while
  // the position moves by 8 bytes.
  EXPECT_EQ(OggMemoryRead(buffer, 4, 3, &source), 2u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(source.position, 8u);
  EXPECT_EQ(OggMemoryRead(buffer, 4, 1, &source), 0u) << "two bytes left are no whole item";
  EXPECT_EQ(source.position, 8u);
  // As items of one byte, the two bytes left over can be read.
  EXPECT_EQ(OggMemoryRead(buffer, 1, 16, &source), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(OggMemoryRead(buffer, 1, 16, &source), 0u);
  EXPECT_EQ(OggMemoryTell(&source), 10);
  EXPECT_EQ(OggMemoryClose(&source), 0);
}

TEST(OggMemorySource, SeeksInsideTheDataOnly) {
  struct Case {
    ogg_int64_t offset;
    int whence;
    int result;
    u32 position;
  };
  // Each case starts at position 4 of 10, and the end itself is a valid place: 6 further on
  // succeeds, 7 fails. A failed seek leaves the position alone. Cut to 32 bits, the far offsets
  // would become 5 and 0, which lead inside the data.
  const Case cases[] = {
      {10, SEEK_SET, 0, 10},
      {11, SEEK_SET, -1, 4},
      {-1, SEEK_SET, -1, 4},
      {6, SEEK_CUR, 0, 10},
      {7, SEEK_CUR, -1, 4},
      {-4, SEEK_CUR, 0, 0},
      {-5, SEEK_CUR, -1, 4},
      {0, SEEK_END, 0, 10},
      {1, SEEK_END, -1, 4},
      {-10, SEEK_END, 0, 0},
      {-11, SEEK_END, -1, 4},
      {3, 7, 0, 4},
      // Far offsets never wrap round onto a place inside the data.
      {(ogg_int64_t{1} << 32) + 5, SEEK_SET, -1, 4},
      {-(ogg_int64_t{1} << 32), SEEK_END, -1, 4},
  };
  const u8 data[10] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
    OggMemorySource source{data, 10, 4};
    EXPECT_EQ(OggMemorySeek(&source, c.offset, c.whence), c.result);
    EXPECT_EQ(source.position, c.position);
    EXPECT_EQ(OggMemoryTell(&source), static_cast<long>(c.position));
  }
}

}  // namespace
