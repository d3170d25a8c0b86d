// The repack operation: its attributes, validation and estimates, every converter through
// the operation into plain-file, fork and archive targets, patches made from bsdiff output,
// where inputs are found (the newest archive of a channel, the disk as earlier passes left
// it), how a copy goes into the target (pieces, the size check, failed writes and
// cancels), and a failed repack inside nonfatal, which leaves the original in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "RepackOpTesting.h"
#include "Support/FaultLayer.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/ReadFaultLayer.h"
#include "Support/WriteFaultLayer.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerOgg.h"
#include "base/VRKEnumerator.h"
#include "ops/NonfatalScope.h"
#include "repack/Converters.h"
#include "repack/RepackInputsRetry.h"

namespace {

using namespace RepackOpTesting;
using std::string;

// A xorshift generator, so the same size and seed give the same bytes in every run. The low-bit
// test picks a letter of the 18-character phrase in three of four cases, by position, and a byte
// of the generator's state otherwise. A seed equal to the constant would make the state 0, which
// xorshift cannot leave, and the data all zeros.
string Bytes(size_t size, u32 seed) {
  string data(size, '\0');
  u32 x = 0x9E3779B9u ^ seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Mostly text, so that bsdiff finds matches and zlib has something to fold.
    data[i] = (x & 0x30) != 0 ? static_cast<char>("repack the inputs "[i % 18]) : static_cast<char>(x >> 24);
  }
  return data;
}

// Takes the length from Count(), so zero bytes inside the data stay in the string.
string Text(const InlineBuffer& buffer) { return string(reinterpret_cast<const char*>(buffer.Data()), buffer.Count()); }

// The patch blocks, the Ogg data and what they become, made once for the whole program.
struct Fixtures {
  // Stays false on each early return of Made(), with the cause in why. A test that uses the
  // fixtures asserts it first and prints why.
  bool ok = false;
  string why;
  string old;           // a patch's source
  string updated;       // its target
  string plainPatch;    // BSDIFF40 blocks from bsdiff's patch of old to updated
  string packedPatch;
  string wholeTarget;   // the target of a copy block, which needs no source
  string copyBlock;
  string ogg;
  string wav;           // the decoding of ogg
};

// The first call runs the lambda and later calls get the same object. A failure is kept too: the
// tools are not tried again, and each test that needs the fixtures fails with the same reason. The
// object is not deleted, so references into it hold until the program ends.
const Fixtures& Made() {
  static const Fixtures* made = [] {
    auto* f = new Fixtures;
    static TempDir dir;
    const string d = dir.Path() + "/";
    f->old = Bytes(300000, 1);
    f->updated = f->old;
    // XOR with a nonzero value is sure to change the byte. With 300000 bytes this touches 38 of
    // them, at 1000, 8919 and so on up to 294003, and leaves the length alone.
    for (size_t at = 1000; at < f->updated.size(); at += 7919) f->updated[at] ^= 0x5A;
    // Adds 36 bytes, so the target is 300036 long and what follows offset 150000 is shifted. A
    // patch then has to take source bytes from an offset other than the one it writes to.
    f->updated.insert(150000, "a few bytes that the new version has");
    f->wholeTarget = "the whole new file, carried in the block";
    const string tool = string("python3 ") + QUORVANE_SOURCE_DIR + "/Tools/make-patch-block.py ";
    // The order counts: the first command makes std.patch, which both convert commands read. The
    // copy block and the tone depend on none of the others.
    const string commands[] = {
        "bsdiff " + d + "old " + d + "new " + d + "std.patch",
        tool + "convert " + d + "old " + d + "std.patch " + d + "plain.ptc",
        tool + "convert " + d + "old " + d + "std.patch " + d + "packed.ptc --packed",
        tool + "copy " + d + "whole " + d + "copy.ptc",
        "sox -n -r 8000 -c 1 -b 16 " + d + "tone.wav synth 0.05 sine 440 && oggenc -Q -o " + d + "tone.ogg " + d +
            "tone.wav",
    };
    // The commands read these three files, so they have to be on the disk before the loop below
    // starts.
    if (!TestFiles::Write(d + "old", f->old) || !TestFiles::Write(d + "new", f->updated) ||
        !TestFiles::Write(d + "whole", f->wholeTarget)) {
      f->why = "cannot write the sources";
      return f;
    }
    for (const string& command : commands) {
      // Stops at the first command that fails, since a later one may need its output. Only
      // standard output is dropped; what a tool says on standard error still reaches the test log.
      if (std::system((command + " >/dev/null").c_str()) != 0) {
        f->why = "failed (needs bsdiff, sox and vorbis-tools): " + command;
        return f;
      }
    }
    f->plainPatch = TestFiles::Read(d + "plain.ptc");
    f->packedPatch = TestFiles::Read(d + "packed.ptc");
    f->copyBlock = TestFiles::Read(d + "copy.ptc");
    f->ogg = TestFiles::Read(d + "tone.ogg");
    auto wav = std::make_unique<InlineBuffer>();
    // The expected sound comes from the installer's own decoder called directly, not from sox's
    // tone.wav. The Ogg rows therefore check that the operation delivers what the decoder gives,
    // not that the decoder is right.
    if (InstallerDecompressOgg(f->ogg.data(), static_cast<u32>(f->ogg.size()), *wav).IsError()) {
      f->why = "the Ogg fixture does not decode";
      return f;
    }
    f->wav = Text(*wav);
    f->ok = f->plainPatch.size() > 56 && f->packedPatch.size() > 28 && !f->copyBlock.empty();
    if (!f->ok) f->why = "make-patch-block.py made nothing";
    return f;
  }();
  return *made;
}

// The name of a converter's class, by the keyword that makes it.
const char* KeywordOf(const Converter* converter) {
  // A dynamic_cast of a null pointer gives null, so a missing converter passes all the tests and
  // gets "(none)" from the last line. The strings are those the rows compare with, and a new
  // converter class shows as "(other)" until it has a line here.
  if (dynamic_cast<const PassthroughConverter*>(converter) != nullptr) return "raw";
  if (dynamic_cast<const EmptyFileConverter*>(converter) != nullptr) return "emptyfile";
  if (dynamic_cast<const VRKCopyConverter*>(converter) != nullptr) return "vrkcopy";
  if (dynamic_cast<const DeleteMarkerConverter*>(converter) != nullptr) return "deletemarker";
  if (dynamic_cast<const OggConverter*>(converter) != nullptr) return "ogg";
  if (dynamic_cast<const PatchConverter*>(converter) != nullptr) return "patch";
  if (dynamic_cast<const CopyPatchConverter*>(converter) != nullptr) return "copypatch";
  return converter == nullptr ? "(none)" : "(other)";
}

// Lays out the three directories the tests share: Source for inputs on the disk, Install for the
// output, Archives for inputs in archives. It also puts the fault layers in place and afterwards
// takes back what a test changed in global state.
class RepackOpTest : public RepackTargetTest {
 protected:
  void SetUp() override {
    RepackTargetTest::SetUp();
    // A failed ASSERT in SetUp makes gtest skip the test's body, so no test runs without its
    // directories.
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Source"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Install"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Archives"));
    // The same directories as above, written with backslashes for the script operations, while the
    // tests reach them through dir_ with forward slashes.
    source_ = root_ + "Source\\";
    install_ = root_ + "Install\\";
    // Put in for each test, though reads and writes fail only once a test asks for it by FailReads
    // or FailWritesTo. FaultLayer is different: the one test that watches file operations installs
    // it itself.
    ReadFaultLayer::Install();
    WriteFaultLayer::Install();
  }
  // Runs also after a test that stopped at a failed ASSERT, so a fault, a watcher or a clock left
  // behind cannot reach the next test.
  void TearDown() override {
    ReadFaultLayer::Clear();
    WriteFaultLayer::Clear();
    FaultLayer::Clear();
    SetRepackRetryClock(nullptr);
    RepackTargetTest::TearDown();
  }

  // Builds a path and nothing more; the file need not exist, which the test with Missing.VRK
  // relies on.
  string Archive(const string& name) const { return dir_ / ("Archives/" + name); }

  // One repack_into of the kind around the repacks, in pass 1, with the archives pushed on
  // their channels around it.
  std::vector<std::unique_ptr<Op>> Script(TargetKind kind, std::vector<std::unique_ptr<RepackOp>> repacks,
                                          const std::vector<std::pair<unsigned, string>>& archives = {}) {
    // The scopes nest: the archives open before the target and close after it, so they are there
    // for as long as the repacks run.
    std::vector<std::unique_ptr<Op>> ops;
    ops.push_back(std::make_unique<PhaseScope>(1, source_, install_));
    for (const auto& [channel, path] : archives) ops.push_back(std::make_unique<ArchiveScope>(channel, path));
    // The name is the same for each kind. Output() looks for the archive under this name, so the
    // two have to change together.
    ops.push_back(std::make_unique<TargetScope>(kind, "Data\\Out.VRK"));
    // Moves the operations out, leaving null pointers in the caller's vector, which was passed by
    // value and ends with this call.
    for (auto& repack : repacks) ops.push_back(std::move(repack));
    ops.push_back(std::make_unique<TargetEnd>());
    // One end for each archive pushed above, so that the channels are balanced again.
    for (size_t i = 0; i < archives.size(); ++i) ops.push_back(std::make_unique<ArchiveEnd>());
    return ops;
  }
  // What the install left under the output's name.
  string Output(TargetKind kind, const string& name) const {
    // An archive target has the output as an entry inside Out.VRK; the other two kinds have it as
    // a file under the install root, so both are read the same way.
    if (kind == TargetKind::kVrk) return ArchivedContent(dir_ / "Install/Data/Out.VRK", name.c_str());
    return TestFiles::Read(ToPosixPath(install_ + name));
  }

  string source_;   // internal form, with a trailing "\"
  string install_;  // the target root
};

// Each row lists names and values in turn and then the fields expected after the parse. What a row
// leaves out shows the defaults: no converter, input 0 on channel 0, input 1 on channel 1, and the
// size 0xFFFFFFFF.
TEST_F(RepackOpTest, AttributesFillTheFieldsAndChooseTheConverter) {
  gScriptSymbols.AddSymbol("Dir", "Sounds");
  gScriptSymbols.AddSymbol("Kind", "raw");
  struct Row {
    std::vector<const char*> attributes;
    const char* error;  // of the parse; null when every attribute is taken
    const char* converter;
    string input0;
    u32 channel0;
    string input1;
    u32 channel1;
    u32 size;
    bool approximate;
  };
  // Sizes: " +77 bytes?" gives 77, with the question mark making it approximate; "-1" gives the
  // same value as no size; 4294967295 is the largest taken and 4294967296 is refused. The type is
  // matched by exact case and without expanding symbols, so "{Kind}" is refused although Kind is
  // "raw". A refused attribute leaves earlier ones set: the second type keeps "raw", and the
  // unknown "channel" keeps the input "a".
  const Row rows[] = {
      {{"from", "a.txt"}, nullptr, "(none)", "a.txt", 0, "", 1, 0xFFFFFFFF, false},
      {{"type", "ogg", "input0", "{Dir}\\theme.ogg", "to", "{Dir}\\theme.wav", "size", "1234"},
       nullptr, "ogg", "Sounds\\theme.ogg", 0, "", 1, 1234, false},
      {{"type", "patch", "input0_channel1", "old", "input1_channel0", "p.ptc", "size", " +77 bytes?"},
       nullptr, "patch", "old", 1, "p.ptc", 0, 77, true},
      {{"type", "copypatch", "input0_channel0", "x", "input1_channel1", "y", "size", "-1"},
       nullptr, "copypatch", "x", 0, "y", 1, 0xFFFFFFFF, false},
      {{"type", "emptyfile", "size", "4294967295?"}, nullptr, "emptyfile", "", 0, "", 1, 0xFFFFFFFF, true},
      {{"type", "vrkcopy", "input1", "b"}, nullptr, "vrkcopy", "", 0, "b", 1, 0xFFFFFFFF, false},
      {{"type", "deletemarker", "size", "0"}, nullptr, "deletemarker", "", 0, "", 1, 0, false},
      {{"type", "{Kind}"}, "Unrecognized attribute \"{Kind}\". (AttributeParser::Parse)", "(none)", "", 0, "", 1,
       0xFFFFFFFF, false},
      {{"type", "Raw"}, "Unrecognized attribute \"Raw\". (AttributeParser::Parse)", "(none)", "", 0, "", 1,
       0xFFFFFFFF, false},
      {{"type", "raw", "type", "ogg"},
       "Can't set multiple converters on a single repack operation! (Repack::SetConverterTo)", "raw", "", 0, "", 1,
       0xFFFFFFFF, false},
      {{"from", "a", "channel", "1"}, "Unrecognized attribute \"channel\". (AttributeParser::Parse)", "(none)", "a",
       0, "", 1, 0xFFFFFFFF, false},
      {{"size", "4294967296"}, "The size \"4294967296\" is 4 GiB or more, which no output can be. (Repack::SetSize)",
       "(none)", "", 0, "", 1, 0xFFFFFFFF, false},
      {{"size", "99999999999999999999999"},
       "The size \"99999999999999999999999\" is 4 GiB or more, which no output can be. (Repack::SetSize)", "(none)",
       "", 0, "", 1, 0xFFFFFFFF, false},
  };
  for (const Row& row : rows) {
    // Entry 1 is the first value, which tells most rows apart in a failure message.
    SCOPED_TRACE(row.attributes.size() > 1 ? row.attributes[1] : "");
    Result parsed;
    const std::unique_ptr<RepackOp> op = MakeRepack(row.attributes, &parsed);
    ASSERT_NE(op, nullptr) << "handed out also when an attribute is refused";
    if (row.error == nullptr) {
      EXPECT_EQ(parsed.severity, Result::SUCCESS) << parsed.message;
    } else {
      EXPECT_EQ(parsed.severity, Result::ERROR);
      EXPECT_EQ(parsed.message, row.error);
    }
    EXPECT_STREQ(KeywordOf(op->GetConverter()), row.converter);
    EXPECT_EQ(op->GetInput0(), row.input0);
    EXPECT_EQ(op->GetInput0Channel(), row.channel0);
    EXPECT_EQ(op->GetInput1(), row.input1);
    EXPECT_EQ(op->GetInput1Channel(), row.channel1);
    EXPECT_EQ(op->GetSize(), row.size);
    EXPECT_EQ(op->IsApproximate(), row.approximate);
  }
  // Symbols are expanded in the options as well, not just in the paths.
  EXPECT_EQ(MakeRepack({"to", "{Dir}\\out", "options", "type_and_creator/{Dir}"})->GetOptions(),
            "type_and_creator/Sounds");
  // The symbol table is global, so the two symbols are taken out again.
  gScriptSymbols.Clear();
}

// Validate completes the operation: without "to" the output takes the name of input 0, and without
// a type the converter is raw. It then compares the number of inputs with what the converter
// takes. A missing size is a warning, a wrong number of inputs an error.
TEST_F(RepackOpTest, ValidateFillsInWhatTheScriptLeftOutAndChecksTheInputs) {
  struct Row {
    std::vector<const char*> attributes;
    int severity;
    const char* message;
    const char* to;
    const char* converter;
  };
  // The name is filled in even where validation ends in an error, as in the patch with one input,
  // which still gets "Data\old". Messages show paths with forward slashes while the field keeps
  // its backslashes.
  const Row rows[] = {
      {{"from", "Data\\a.txt", "size", "10"}, Result::SUCCESS, "", "Data\\a.txt", "raw"},
      {{"from", "Data\\a.txt", "to", "b.txt"}, Result::WARNING, "No size was given for \"Data/a.txt\". (Repack::Validate)",
       "b.txt", "raw"},
      {{"type", "patch", "from", "Data\\old", "size", "1"}, Result::ERROR,
       "Converter for \"Data/old\" cannot take 1 input(s). (Repack::Validate)", "Data\\old", "patch"},
      {{"type", "patch", "from", "old", "input1", "p", "size", "1"}, Result::SUCCESS, "", "old", "patch"},
      {{"type", "emptyfile", "to", "e", "size", "0"}, Result::SUCCESS, "", "e", "emptyfile"},
      {{"type", "emptyfile", "from", "x", "size", "0"}, Result::ERROR,
       "Converter for \"x\" cannot take 1 input(s). (Repack::Validate)", "x", "emptyfile"},
      {{"type", "deletemarker", "to", "gone", "size", "0"}, Result::SUCCESS, "", "gone", "deletemarker"},
      {{"type", "ogg", "from", "a", "input1", "b", "size", "1"}, Result::ERROR,
       "Converter for \"a\" cannot take 2 input(s). (Repack::Validate)", "a", "ogg"},
  };
  for (const Row& row : rows) {
    const std::unique_ptr<RepackOp> op = MakeRepack(row.attributes);
    const Result validated = op->Validate();
    EXPECT_EQ(validated.severity, row.severity) << row.message;
    EXPECT_EQ(validated.message, row.message);
    EXPECT_EQ(op->GetTo(), row.to);
    EXPECT_STREQ(KeywordOf(op->GetConverter()), row.converter);
  }
}

// Disk bytes are the size times a factor of the converter and one of the target, and the weight is
// the size times their two duration factors. For Ogg, 1000 * 12 * 0.5 gives 6000 bytes and 1000 *
// 18 * 6 gives 108000. For vrkcopy the weight is 1000 * 0.2 * 6 = 1200.
TEST_F(RepackOpTest, SizeAndDurationFollowTheConverterAndTheTarget) {
  struct Row {
    const char* type;
    const char* size;
    float targetSize;
    float targetDuration;
    u32 diskBytes;
    float weight;
  };
  // In the large Ogg row 4000000000 * 12 does not fit 32 bits, so the disk bytes stop at
  // 0xFFFFFFFF while the weight, a float, goes on to 7.2e10. The size "-1" means unknown and
  // counts as 1 byte and weight 1, with no factor applied.
  const Row rows[] = {
      {"raw", "1000", 1.0f, 1.0f, 1000, 1000.0f},
      {"ogg", "1000", 0.5f, 6.0f, 6000, 108000.0f},
      {"vrkcopy", "1000", 1.0f, 6.0f, 1000, 1200.0f},
      {"patch", "1000", 1.0f, 1.0f, 1000, 1500.0f},
      {"raw", "0", 1.0f, 1.0f, 0, 0.0f},
      // Past what 32 bits count: as many disk bytes as they can.
      {"ogg", "4000000000", 1.0f, 1.0f, 0xFFFFFFFF, 7.2e10f},
      {"ogg", "-1", 1.0f, 1.0f, 1, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(string(row.type) + " " + row.size);
    RecordingTarget& target = UseRecordingTarget(true);
    target.sizeFactor = row.targetSize;
    target.durationFactor = row.targetDuration;
    // A patch takes two inputs, so that type alone gets a name for the second.
    const std::unique_ptr<RepackOp> op =
        MakeRepack({"type", row.type, "from", "in", "input1", string(row.type) == "patch" ? "p" : "", "size", row.size});
    op->Validate();
    ASSERT_EQ(op->CalculateSizeAndDuration().severity, Result::SUCCESS);
    EXPECT_EQ(op->diskBytes, row.diskBytes);
    EXPECT_FLOAT_EQ(op->weight, row.weight);
  }
}

// Runs the same operation twice through the five slots, first with no target and then with one.
// Validate works without a target, since it looks at the operation's own fields.
TEST_F(RepackOpTest, EverySlotButValidateNeedsATarget) {
  const std::unique_ptr<RepackOp> op = MakeRepack({"from", "a", "size", "1"});
  EXPECT_EQ(op->Validate().severity, Result::SUCCESS);
  // Pointers to member functions, in the order the slots are run. CalculateSizeAndDuration reports
  // under ConflictCheck's name, and the last three share RepackEngine's message.
  const struct {
    Result (RepackOp::*slot)();
    const char* message;
  } slots[] = {
      {&RepackOp::CalculateSizeAndDuration, "Repack target was unspecified. (Repack::ConflictCheck)"},
      {&RepackOp::ConflictCheck, "Repack target was unspecified. (Repack::ConflictCheck)"},
      {&RepackOp::Preflight, "Repack target was unspecified. (Repack::RepackEngine)"},
      {&RepackOp::Execute, "Repack target was unspecified. (Repack::RepackEngine)"},
      {&RepackOp::Postflight, "Repack target was unspecified. (Repack::RepackEngine)"},
  };
  for (const auto& slot : slots) {
    const Result result = ((*op).*slot.slot)();
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, slot.message);
  }
  // Execute reads a real input: with no archive on its channel, "a" is looked for under
  // sourceRoot. Its single byte is the "write 1" in the calls below.
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/a", "x"));
  gInstallerState.sourceRoot = source_;
  RecordingTarget& target = UseRecordingTarget(true);
  for (const auto& slot : slots) {
    const Result result = ((*op).*slot.slot)();
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
  }
  // The size estimate leaves no call in the record. Conflict check, preflight and postflight leave
  // one each, and Execute leaves the open, write and close between them.
  EXPECT_EQ(target.calls,
            (std::vector<string>{"conflict a", "preflight a", "open a from a 1", "write 1", "close", "postflight a"}));
}

// Whether the archive holds a delete marker for name.
bool HoldsDeleteMarker(const string& path, const string& name) {
  VFileArchiveHandle archive = nullptr;
  // An archive that does not open counts as holding no marker, so the caller's EXPECT_TRUE fails
  // in that case too.
  if (!VFileOpenArchive(path.c_str(), 1, 0, &archive)) return false;
  bool found = false;
  VRKEnumerator listing;
  if (!listing.Open(archive, "", VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES | VFILE_ENUM_DELETE_MARKERS).IsError()) {
    for (;;) {
      string entry;
      bool marker = false;
      // An empty name without an error is the end of the listing; an error ends the loop as well
      // and keeps what was found so far.
      if (listing.Enumerate(&entry, &marker).IsError() || entry.empty()) break;
      // The marker flag has to be set too: an ordinary file of the same name is not a delete
      // marker.
      found = found || (marker && entry == name);
    }
  }
  // The listing works on the open archive, so it is closed first.
  listing.Close();
  VFileCloseArchive(archive);
  return found;
}

// Seven converters into three kinds of target make 21 installs. Each either commits without a
// message and leaves the expected content, or does not commit and lists exactly one error.
TEST_F(RepackOpTest, EveryConverterWritesThroughTheOperationIntoEveryKindOfTarget) {
  const Fixtures& f = Made();
  ASSERT_TRUE(f.ok) << f.why;
  const string readme = Bytes(3000, 7);
  // Every input's name begins with "DF.", so that a fork target writes data forks.
  ASSERT_TRUE(MakeArchive(Archive("Inputs.VRK"),
                          {{"Inputs\\DF.Readme.txt", readme},
                           {"Inputs\\DF.Tone.ogg", f.ogg},
                           {"Inputs\\DF.Old.bin", f.old},
                           {"Inputs\\DF.Whole.ptc", f.copyBlock}},
                          VFILE_BLOCK_COMPRESSED));
  // Stands on channel 1, where the second input is looked for unless the script names another
  // channel.
  ASSERT_TRUE(MakeArchive(Archive("Patches.VRK"), {{"Patches\\DF.Old.ptc", f.packedPatch}}));

  // Copying as stored and delete markers need an archive as the target, so the file and fork
  // columns expect these errors. An empty file has no input whose name could carry a fork prefix,
  // hence the empty name in the fork error.
  const string notAnArchiveCopy = "Current target is not an VRK archive. (RepackTarget::GetVRKArchive)";
  const string notAnArchiveMarker = "Current target is not an VRK archive. (RepackTarget::DoVRKCopy)";
  const string noFork =
      "Couldn't identify destination fork of \"\"; the destination filename wasn't prefixed with either \"DF.\" or "
      "\"RF.\" <ContactTechSupport> (ForkTarget::Open)";
  // What each kind of target holds afterwards, or the error of the install.
  struct Expected {
    // Compared only when error is empty.
    string content;
    string error;
  };
  struct Row {
    std::vector<const char*> attributes;
    const char* to;
    Expected file, fork, vrk;
  };
  const string marker = "(delete marker)";
  // Where a converter changes the length, the size is "0?": an approximate size is not held
  // against the real one, so no warning spoils the check for an empty message list. The rows that
  // keep the length give it exactly, 3000.
  const Row rows[] = {
      {{"type", "raw", "from", "Inputs\\DF.Readme.txt", "size", "3000"}, "Out\\Readme.txt",
       {readme, ""}, {readme, ""}, {readme, ""}},
      {{"type", "emptyfile", "size", "0"}, "Out\\Empty.txt", {"", ""}, {"", noFork}, {"", ""}},
      {{"type", "vrkcopy", "from", "Inputs\\DF.Readme.txt", "size", "3000"}, "Out\\Copied.txt",
       {"", notAnArchiveCopy}, {"", notAnArchiveCopy}, {readme, ""}},
      {{"type", "deletemarker", "size", "0"}, "Out\\Marked.txt", {"", notAnArchiveMarker},
       {"", notAnArchiveMarker}, {marker, ""}},
      {{"type", "ogg", "from", "Inputs\\DF.Tone.ogg", "size", "0?"}, "Out\\Tone.wav", {f.wav, ""}, {f.wav, ""},
       {f.wav, ""}},
      {{"type", "patch", "from", "Inputs\\DF.Old.bin", "input1", "Patches\\DF.Old.ptc", "size", "0?"},
       "Out\\New.bin", {f.updated, ""}, {f.updated, ""}, {f.updated, ""}},
      {{"type", "copypatch", "from", "Inputs\\DF.Whole.ptc", "size", "0?"}, "Out\\Whole.txt",
       {f.wholeTarget, ""}, {f.wholeTarget, ""}, {f.wholeTarget, ""}},
  };
  for (const Row& row : rows) {
    for (const TargetKind kind : {TargetKind::kFile, TargetKind::kFork, TargetKind::kVrk}) {
      SCOPED_TRACE(string(row.attributes[1]) + " into " + KindName(kind));
      // An install leaves state in globals, so each one starts from a reset.
      ResetGlobals();
      const Expected& expected = kind == TargetKind::kFile ? row.file : kind == TargetKind::kFork ? row.fork : row.vrk;
      std::vector<const char*> attributes = row.attributes;
      // Works on a copy, as the row's attributes are used again for the next kind.
      attributes.insert(attributes.end(), {"to", row.to});
      std::vector<std::unique_ptr<RepackOp>> repacks;
      repacks.push_back(MakeRepack(attributes));
      const Outcome outcome =
          Install(Script(kind, std::move(repacks), {{0, Archive("Inputs.VRK")}, {1, Archive("Patches.VRK")}}));
      if (!expected.error.empty()) {
        EXPECT_FALSE(outcome.committed);
        // Exactly one message: the failure must not bring follow-up errors with it.
        ASSERT_EQ(outcome.listed.size(), 1u) << Messages(outcome.listed);
        EXPECT_EQ(outcome.listed[0].severity, Result::ERROR);
        EXPECT_EQ(outcome.listed[0].message, expected.error);
        continue;
      }
      ASSERT_TRUE(outcome.committed) << Messages(outcome.listed);
      EXPECT_EQ(Messages(outcome.listed), "");
      // The marker text stands for an entry that has no content, so the archive's listing is asked
      // instead of reading a file.
      if (expected.content == marker) {
        EXPECT_TRUE(HoldsDeleteMarker(dir_ / "Install/Data/Out.VRK", row.to));
      } else {
        const string output = Output(kind, row.to);
        // The sizes are compared on their own for a readable failure; the contents go through
        // EXPECT_TRUE, which does not print hundreds of kilobytes of binary data.
        EXPECT_EQ(output.size(), expected.content.size());
        EXPECT_TRUE(output == expected.content);
      }
    }
  }
}

// Both forms of the patch block are applied, each with the source once in an archive and once on
// the disk, and the result has to match the target byte for byte.
TEST_F(RepackOpTest, PatchesMadeByBsdiffReproduceTheirTargetsExactly) {
  const Fixtures& f = Made();
  ASSERT_TRUE(f.ok) << f.why;
  // The source is in both places during all rows. What decides is whether Old.VRK is pushed on
  // channel 0: with no archive on the channel, the input is read below source_.
  ASSERT_TRUE(MakeArchive(Archive("Old.VRK"), {{"Game\\Old.bin", f.old}}));
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Source/Game"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/Game/Old.bin", f.old));
  const struct {
    const char* name;
    const string& block;
    bool sourceInArchive;  // else on the disk, with no archive on its channel
  } rows[] = {
      {"plain, source in an archive", f.plainPatch, true},
      {"packed, source in an archive", f.packedPatch, true},
      {"plain, source on the disk", f.plainPatch, false},
      {"packed, source on the disk", f.packedPatch, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetGlobals();
    // Made anew for each row, with either the plain or the packed block under the same entry name.
    ASSERT_TRUE(MakeArchive(Archive("Patch.VRK"), {{"Game\\New.ptc", row.block}}));
    std::vector<std::pair<unsigned, string>> archives = {{1, Archive("Patch.VRK")}};
    if (row.sourceInArchive) archives.push_back({0, Archive("Old.VRK")});
    std::vector<std::unique_ptr<RepackOp>> repacks;
    // The exact size, 300036 here. Its text is a temporary that lives until the end of this
    // statement, so MakeRepack must not leave the operation pointing to it.
    repacks.push_back(MakeRepack({"type", "patch", "from", "Game\\Old.bin", "input1", "Game\\New.ptc", "to",
                                  "Game\\Game.bin", "size",
                                  std::to_string(f.updated.size()).c_str()}));
    const Outcome outcome = Install(Script(TargetKind::kFile, std::move(repacks), archives));
    ASSERT_TRUE(outcome.committed) << Messages(outcome.listed);
    EXPECT_EQ(Messages(outcome.listed), "");
    EXPECT_TRUE(TestFiles::Read(dir_ / "Install/Game/Game.bin") == f.updated);
  }
}

// Archives of a channel are asked from the last one pushed to the first. Data\A.txt is in both and
// comes from New.VRK; Data\B.txt is missing there and comes from Old.VRK.
TEST_F(RepackOpTest, AnInputIsTakenFromTheNewestArchiveOfItsChannelThatHoldsIt) {
  ASSERT_TRUE(MakeArchive(Archive("Old.VRK"), {{"Data\\A.txt", "old A"}, {"Data\\B.txt", "old B"}}));
  ASSERT_TRUE(MakeArchive(Archive("New.VRK"), {{"Data\\A.txt", "new A"}}));
  PushArchive(0, Archive("Old.VRK"));
  PushArchive(0, Archive("New.VRK"));
  // The newest entry on channel 0, so each lookup there has to step over it before it reaches the
  // archives that did open.
  PushArchive(0, Archive("Missing.VRK"));  // an optional archive that did not open
  PushArchive(1, Archive("Missing.VRK"));
  RecordingTarget& target = UseRecordingTarget(true);
  const struct {
    std::vector<const char*> attributes;
    const char* content;
    string error;
  } rows[] = {
      {{"from", "Data\\A.txt", "size", "5"}, "new A", ""},
      {{"from", "Data\\B.txt", "size", "5"}, "old B", ""},
      // The result is that of the oldest archive, the last one asked.
      {{"from", "Data\\C.txt", "size", "5"}, nullptr,
       "<Error2OpeningData/C.txtInArchive" + Archive("Old.VRK") + "> <ContactTechSupport> (VRKFile::OpenFromArchive)"},
      // Archives that all failed to open are no disk to look on.
      {{"input0_channel1", "Data\\A.txt", "size", "5"}, nullptr,
       "<Error2OpeningData/A.txtInArchive<none>> <ContactTechSupport> (Converter::OpenInput)"},
  };
  for (const auto& row : rows) {
    // One target serves all rows, so the outputs of the row before are dropped first.
    target.outputs.clear();
    const std::unique_ptr<RepackOp> op = MakeRepack(row.attributes);
    // Needed before Execute: these rows name no type, and Validate is what gives them the raw
    // converter and an output name.
    op->Validate();
    const Result result = op->Execute();
    if (row.content == nullptr) {
      EXPECT_EQ(result.severity, Result::ERROR);
      EXPECT_EQ(result.message, row.error);
      EXPECT_TRUE(target.outputs.empty());
    } else {
      EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
      ASSERT_EQ(target.outputs.size(), 1u);
      EXPECT_EQ(target.outputs[0].second, row.content);
    }
  }
}

// A copy goes in pieces when the input has at least 4 MiB and the target takes pieces; otherwise
// it is one write. For 4194404 bytes that means eight writes of 524288 and one of 100, while
// 4194303 bytes go in a single write even to a target that takes pieces.
TEST_F(RepackOpTest, LargeInputsGoInPiecesOnlyToATargetThatTakesThem) {
  constexpr u32 k4MiB = 0x400000;
  const struct {
    u32 size;
    bool inPieces;
    u32 pieces;  // of 512 KiB
    u32 rest;    // bytes in one last write, or the one write of a whole file
  } rows[] = {
      {k4MiB, true, 8, 0},
      {k4MiB, false, 0, k4MiB},
      {k4MiB + 100, true, 8, 100},
      {k4MiB - 1, true, 0, k4MiB - 1},
      {1000, false, 0, 1000},
      {0, true, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.size) + (row.inPieces ? " in pieces" : " whole"));
    const string content = Bytes(row.size, row.size);
    ASSERT_TRUE(TestFiles::Write(dir_ / "Source/in.bin", content));
    gInstallerState.sourceRoot = source_;
    RecordingTarget& target = UseRecordingTarget(row.inPieces);
    const std::unique_ptr<RepackOp> op = MakeRepack({"from", "in.bin", "to", "out.bin", "size",
                                                     std::to_string(row.size).c_str()});
    op->Validate();
    const Result result = op->Execute();
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    // The calls expected for the row, starting with the output, the input and its real size. An
    // empty input has no write between the open and the close.
    std::vector<string> calls = {"open out.bin from in.bin " + std::to_string(row.size)};
    for (u32 i = 0; i < row.pieces; ++i) calls.push_back("write 524288");
    if (row.rest > 0) calls.push_back("write " + std::to_string(row.rest));
    calls.push_back("close");
    EXPECT_EQ(target.calls, calls);
    ASSERT_EQ(target.outputs.size(), 1u);
    EXPECT_TRUE(target.outputs[0].second == content);
  }
}

// A size with a question mark is an estimate and may differ without a warning. A size left out is
// not treated as one: its value 4294967295 is compared like a size that was given, and the copy
// warns.
TEST_F(RepackOpTest, TheSizeCheckWarnsOnlyAboutASizeThatWasMeantExactly) {
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/in.bin", string(1000, 'x')));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/empty.bin", ""));
  const struct {
    std::vector<const char*> attributes;
    int severity;
    const char* message;
  } rows[] = {
      {{"from", "in.bin", "size", "1000"}, Result::SUCCESS, ""},
      {{"from", "in.bin", "size", "1234"}, Result::WARNING,
       "File size of \"in.bin\" (1000 bytes) doesn't match installer file list size (1234 bytes). "
       "(PassthroughConverter::Repack)"},
      {{"from", "in.bin", "size", "1234?"}, Result::SUCCESS, ""},
      {{"from", "in.bin"}, Result::WARNING,
       "File size of \"in.bin\" (1000 bytes) doesn't match installer file list size (4294967295 bytes). "
       "(PassthroughConverter::Repack)"},
      {{"from", "empty.bin", "size", "0"}, Result::SUCCESS, ""},
  };
  for (const auto& row : rows) {
    gInstallerState.sourceRoot = source_;
    UseRecordingTarget(true);
    const std::unique_ptr<RepackOp> op = MakeRepack(row.attributes);
    // Its own result is not looked at here; the severity and message checked below are those of
    // Execute.
    op->Validate();
    const Result result = op->Execute();
    EXPECT_EQ(result.severity, row.severity);
    EXPECT_EQ(result.message, row.message);
  }
  // An empty input still has to produce an output: the target is opened and closed with no write
  // in between.
  const RecordingTarget& target = UseRecordingTarget(true);
  const std::unique_ptr<RepackOp> op = MakeRepack({"from", "empty.bin", "size", "0"});
  op->Validate();
  EXPECT_EQ(op->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(target.calls, (std::vector<string>{"open empty.bin from empty.bin 0", "close"}));
}

// The recorded calls carry the proof: a single open, then abort in place of close, and no second
// open, which a retry would have left.
TEST_F(RepackOpTest, AFailedWriteOrACancelDiscardsTheOutputAndIsNotRetried) {
  constexpr u32 k4MiB = 0x400000;
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/in.bin", Bytes(k4MiB, 3)));
  const struct {
    const char* name;
    const char* type;
    bool inPieces;
    // Writes count from 1, and 0 means that none fails; cancelAtWrite counts the same way. With 2
    // the record holds two writes, the second being the refused one, and then the abort.
    u32 failAtWrite;
    u32 cancelAtWrite;
    bool cancelWhileReading;
    int severity;
    const char* message;
    std::vector<string> calls;
  } rows[] = {
      {"a write that fails", "raw", true, 2, 0, false, Result::ERROR, "write refused",
       {"open out from in.bin 4194304", "write 524288", "write 524288", "abort"}},
      {"a cancel between pieces", "raw", true, 0, 1, false, Result::CANCEL, "<InstallCanceled>",
       {"open out from in.bin 4194304", "write 524288", "abort"}},
      {"a cancel while a whole file is read", "raw", false, 0, 0, true, Result::CANCEL, "<InstallCanceled>",
       {"open out from in.bin 4194304", "abort"}},
      {"a cancel while an input is loaded", "ogg", true, 0, 0, true, Result::CANCEL, "<InstallCanceled>", {}},
  };
  FaultLayer::Install();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetGlobals();
    gInstallerState.sourceRoot = source_;
    RecordingTarget& target = UseRecordingTarget(row.inPieces);
    target.failAtWrite = row.failAtWrite;
    target.cancelAtWrite = row.cancelAtWrite;
    FaultLayer::Watch([&](File::FileOp op, const string& subject, bool done) {
      // Waits until a read of the input is done, so the cancel arrives after data has been read
      // and not before the copy began.
      if (row.cancelWhileReading && done && op == File::kOpReadAt && subject.find("in.bin") != string::npos) {
        gInstallerEngine.cancelRequested = true;
      }
    });
    const std::unique_ptr<RepackOp> op = MakeRepack({"type", row.type, "from", "in.bin", "to", "out", "size", "0?"});
    op->Validate();
    const Result result = op->Execute();
    // The watcher refers to this row and to locals of the loop, so it has to go before the
    // iteration ends.
    FaultLayer::Clear();
    EXPECT_EQ(result.severity, row.severity);
    EXPECT_EQ(result.message, row.message);
    EXPECT_EQ(target.calls, row.calls);
    EXPECT_TRUE(target.outputs.empty());
  }
}

// Converters that build their output in memory finish before they open the target. When one fails
// the record is empty, without even an abort, so there is no half-made output to discard.
TEST_F(RepackOpTest, AConversionThatFailsNeverOpensTheTarget) {
  const Fixtures& f = Made();
  ASSERT_TRUE(f.ok) << f.why;
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/wrong.bin", "not the source the patch was made for"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/patch.ptc", f.plainPatch));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/noise.ogg", "no Ogg stream at all"));
  const struct {
    std::vector<const char*> attributes;
    // The beginning of the message; what follows it may vary. The patch row's 37 is the length of
    // the text written to wrong.bin, against the 300000 bytes of the real source.
    const char* messageStart;
  } rows[] = {
      {{"type", "copypatch", "from", "patch.ptc", "to", "out"},
       "The source data for a patch file could not be located. (Patch: \"patch.ptc\". Output: \"out\".) "
       "(CopyPatchConverter::Repack)"},
      {{"type", "patch", "from", "wrong.bin", "input1_channel0", "patch.ptc", "to", "out"},
       "<ErrorApplyingPatchpatch.ptc> (Invalid source file size: expected 300000, actual 37.)"},
      {{"type", "ogg", "from", "noise.ogg", "to", "out"}, "Couldn't decompress Ogg data"},
      {{"type", "vrkcopy", "from", "patch.ptc", "to", "out"},
       "The input \"patch.ptc\" can be copied as stored only from an archive, and no archive is open on its "
       "channel. <ContactTechSupport> (VRKCopyConverter::Repack)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attributes[1]);
    gInstallerState.sourceRoot = source_;
    RecordingTarget& target = UseRecordingTarget(true);
    const std::unique_ptr<RepackOp> op = MakeRepack(row.attributes);
    op->Validate();
    const Result result = op->Execute();
    EXPECT_EQ(result.severity, Result::ERROR);
    // Searching backwards from position 0 can match only there, which makes this a test for a
    // prefix.
    EXPECT_EQ(result.message.rfind(row.messageStart, 0), 0u) << result.message;
    EXPECT_TRUE(target.calls.empty());
  }
}

// Runs two passes in one install, the second having the first one's install root as its source.
// Both outputs have to be there after the commit, although neither had its final name while the
// passes ran.
TEST_F(RepackOpTest, DiskInputsAreReadWhereTheEarlierPassesLeftThem) {
  const string content = Bytes(20000, 5);
  ASSERT_TRUE(TestFiles::Write(dir_ / "Source/Readme.txt", content));
  std::vector<std::unique_ptr<Op>> ops;
  ops.push_back(std::make_unique<PhaseScope>(1, source_, install_));
  ops.push_back(std::make_unique<TargetScope>(TargetKind::kFile, ""));
  ops.push_back(MakeRepack({"from", "Readme.txt", "to", "Mid\\Readme.txt", "size", "20000"}));
  ops.push_back(std::make_unique<TargetEnd>());
  // The second pass reads the first one's output, which exists only under its working name.
  ops.push_back(std::make_unique<PhaseScope>(2, install_, install_));
  ops.push_back(std::make_unique<TargetScope>(TargetKind::kFile, ""));
  ops.push_back(MakeRepack({"from", "Mid\\Readme.txt", "to", "Final\\Readme.txt", "size", "20000"}));
  ops.push_back(std::make_unique<TargetEnd>());
  const Outcome outcome = Install(std::move(ops));
  ASSERT_TRUE(outcome.committed) << Messages(outcome.listed);
  EXPECT_EQ(Messages(outcome.listed), "");
  EXPECT_TRUE(TestFiles::Read(dir_ / "Install/Mid/Readme.txt") == content);
  EXPECT_TRUE(TestFiles::Read(dir_ / "Install/Final/Readme.txt") == content);
  // No working file may be left next to the output.
  EXPECT_EQ(TestFiles::ListNames(dir_ / "Install/Final"), "Readme.txt");
}

// The failing repack lies inside the nonfatal pair, so the install goes on and commits, and the
// file that was there before must survive with its content.
TEST_F(RepackOpTest, ARepackThatFailsInsideNonfatalLeavesTheOriginalAfterTheCommit) {
  // Both are static because the clock's function captures nothing and can reach now only that way,
  // and because SetRepackRetryClock is given a pointer that stays in use until TearDown resets it.
  // Nothing advances now, so the time read is 0 throughout.
  static u32 now = 0;
  static const RepackRetryClock clock{[] { return now; }};
  SetRepackRetryClock(&clock);
  const struct {
    const char* name;
    const char* input;
    bool failReads;
    bool failWrites;
  } rows[] = {
      {"an input that is not there", "Gone.txt", false, false},
      {"an input that cannot be read", "Patch.txt", true, false},
      {"an output that cannot be written", "Patch.txt", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetGlobals();
    // Written again for each row and before the faults are set below, so that preparing the files
    // does not run into them.
    ASSERT_TRUE(TestFiles::Write(dir_ / "Install/Patch.txt", "the original"));
    ASSERT_TRUE(TestFiles::Write(dir_ / "Source/Patch.txt", Bytes(10000, 9)));
    if (row.failReads) ReadFaultLayer::FailReads("Source/Patch.txt", 0, ~u64{0}, ~0u);
    if (row.failWrites) WriteFaultLayer::FailWritesTo("Install/Patch.txt", 100);
    std::vector<std::unique_ptr<Op>> ops;
    ops.push_back(std::make_unique<PhaseScope>(1, source_, install_));
    std::unique_ptr<Op> begin;
    std::unique_ptr<Op> end;
    ASSERT_EQ(BeginNonfatal::Create(begin, nullptr).severity, Result::SUCCESS);
    ASSERT_EQ(EndNonfatal::Create(end, nullptr).severity, Result::SUCCESS);
    // Begin comes before the target's scope and end after TargetEnd, so that failures on closing
    // the target fall inside the pair as well.
    ops.push_back(std::move(begin));
    ops.push_back(std::make_unique<TargetScope>(TargetKind::kFile, ""));
    ops.push_back(MakeRepack({"from", row.input, "to", "Patch.txt", "size", "10000"}));
    ops.push_back(std::make_unique<TargetEnd>());
    ops.push_back(std::move(end));
    const Outcome outcome = Install(std::move(ops));
    // Cleared ahead of the assertions, since a failed ASSERT leaves the test at once, and so that
    // the checks below read the disk without faults.
    ReadFaultLayer::Clear();
    WriteFaultLayer::Clear();
    ASSERT_TRUE(outcome.committed) << Messages(outcome.listed);
    EXPECT_EQ(Messages(outcome.listed), "") << "lowered to a message, which is not listed";
    EXPECT_EQ(TestFiles::Read(dir_ / "Install/Patch.txt"), "the original");
    // The original is the only name left: the failed repack leaves no working file in the install
    // root.
    EXPECT_EQ(TestFiles::ListNames(dir_ / "Install"), "Patch.txt");
  }
}

}  // namespace
