// The implode decoder against the independent decoder of the Debian package dynamite, on the
// same streams in the same run. dynamite ships a library, loaded here at run time so that the
// build does not depend on it; its command-line program is timed as well, process start
// included, on the same stream written to a file.
#include "Packages/compression/Explode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../Tests/Support/ImplodeWriter.h"
#include "support/ScratchFolder.h"

// Compares Explode with two forms of dynamite, its library and its program, on streams made by the
// test suite's ImplodeCompress. TextCorpus and BinaryCorpus build their data on first use and keep
// it, so the decoders get identical input. Both in-process decoders work through callbacks over
// memory buffers, which keeps file access out of their times. They must first reproduce the plain
// bytes exactly, and only then does timing begin. Rates count decoded bytes, not the length of the
// stream.
extern char** environ;

namespace {

using Bytes = std::vector<u8>;

constexpr size_t kTextSize = 16 << 20;
constexpr size_t kBinarySize = 4 << 20;
constexpr const char* kDynamiteProgram = "/usr/bin/dynamite";

// Word-salad text: mostly copies, like the scripts and tables the archives hold.
Bytes MakeText(size_t size) {
  static const char* const kWords[] = {"the ",     "archive ", "sector ", "patch ",   "Duskhaven ", "of ",
                                       "and ",     "install ", "data, ",  "file ",    "\n",         "version ",
                                       "1.12.1 ",  "to ",      "realm ",  "Interface\\", "FrameXML ", "<Button "};
  // The fixed seed gives the same text on every run.
  std::mt19937 random(1);
  Bytes text;
  text.reserve(size);
  while (text.size() < size) {
    if (random() % 16 == 0) {
      text.push_back(static_cast<u8>('0' + random() % 10));
      continue;
    }
    const char* word = kWords[random() % std::size(kWords)];
    text.insert(text.end(), word, word + std::strlen(word));
  }
  // The last word can pass the requested size, so the text is cut to it.
  text.resize(size);
  return text;
}

// Noisy records: mostly literals, the slow case for a decoder.
Bytes MakeBinary(size_t size) {
  std::mt19937 random(2);
  Bytes bytes(size);
  // Records of 48 bytes: the first 8 repeat the low byte of the record number, the other 40 are
  // random. Byte 100 is in record 2 at offset 4, so it is 2; byte 110, at offset 14, is random.
  for (size_t i = 0; i < size; ++i) bytes[i] = (i % 48 < 8) ? static_cast<u8>(i / 48) : static_cast<u8>(random());
  return bytes;
}

struct Corpus {
  Bytes plain;
  Bytes stream;
};

// literalMode is also the index into the two cached corpora, so it must be 0 or 1. An empty stream
// marks a corpus not built yet; the returned reference stays good until the program ends.
const Corpus& TextCorpus(u8 literalMode) {
  static Corpus corpora[2];
  Corpus& corpus = corpora[literalMode];
  if (corpus.stream.empty()) {
    corpus.plain = MakeText(kTextSize);
    corpus.stream = implode_test::ImplodeCompress(corpus.plain.data(), corpus.plain.size(), literalMode, 6);
  }
  return corpus;
}

const Corpus& BinaryCorpus() {
  static Corpus corpus;
  if (corpus.stream.empty()) {
    corpus.plain = MakeBinary(kBinarySize);
    corpus.stream = implode_test::ImplodeCompress(corpus.plain.data(), corpus.plain.size(), 0, 6);
  }
  return corpus;
}

// ---- ours ----

struct MemoryInput {
  const Bytes* stream;
  bool given;
};

// Hands over the whole stream in one piece without copying it. The second call returns 0 to signal
// the end of input, so the flag is what stops the same bytes from being delivered again.
u32 GiveAll(void* context, const u8** bytes) {
  auto* input = static_cast<MemoryInput*>(context);
  if (input->given) return 0;
  input->given = true;
  *bytes = input->stream->data();
  return static_cast<u32>(input->stream->size());
}

struct MemoryOutput {
  u8* at;
  u8* end;
};

int Append(void* context, const u8* bytes, u32 length) {
  auto* output = static_cast<MemoryOutput*>(context);
  // Compares with the room left before copying, so output that is too long stops the decoder with
  // a nonzero result and never passes the end of the buffer.
  if (length > static_cast<size_t>(output->end - output->at)) return 1;
  std::memcpy(output->at, bytes, length);
  output->at += length;
  return 0;
}

// Sets up fresh input and output state each time, because a run uses both up. Returns the number
// of bytes written, or 0 on failure, which cannot be mistaken for success as the corpora are not
// empty.
size_t RunExplode(const Bytes& stream, Bytes& out) {
  MemoryInput input{&stream, false};
  MemoryOutput output{out.data(), out.data() + out.size()};
  if (Explode(GiveAll, &input, Append, &output) != kExplodeOk) return 0;
  return static_cast<size_t>(output.at - out.data());
}

void RunOurs(benchmark::State& state, const Corpus& corpus) {
  Bytes out(corpus.plain.size());
  // The full comparison is made once, ahead of the loop, so that checking adds nothing to the
  // measured time.
  if (RunExplode(corpus.stream, out) != corpus.plain.size() || out != corpus.plain) {
    state.SkipWithError("the decoder did not reproduce the input");
    return;
  }
  for (auto _ : state) {
    size_t produced = RunExplode(corpus.stream, out);
    benchmark::DoNotOptimize(produced);
    // Makes the compiler treat the decoded bytes as observed, so that the writes to out are not
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.plain.size()));
  state.counters["stream_bytes"] = static_cast<double>(corpus.stream.size());
}

// ---- dynamite's library ----

using DynamiteReader = size_t (*)(void* buffer, size_t size, void* cookie);
using DynamiteWriter = size_t (*)(void* buffer, size_t size, void* cookie);
using DynamiteExplode = int (*)(DynamiteReader reader, DynamiteWriter writer, void* cookie);

// Looks the function up once and remembers the result, null included when the library or the
// symbol is absent. The library is never closed, which keeps the pointer usable.
DynamiteExplode LoadDynamite() {
  static DynamiteExplode function = [] {
    void* library = dlopen("libdynamite.so.0", RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : reinterpret_cast<DynamiteExplode>(dlsym(library, "dynamite_explode"));
  }();
  return function;
}

// The library passes one cookie to both callbacks, so this holds the reading and the writing
// position together.
struct DynamiteCookie {
  const u8* in;
  size_t inLeft;
  u8* out;
  size_t outLeft;
};

size_t DynamiteRead(void* buffer, size_t size, void* cookie) {
  auto* c = static_cast<DynamiteCookie*>(cookie);
  // Near the end of the stream this gives what is left, and then 0, which tells the decoder there
  // is no more input.
  size_t n = size < c->inLeft ? size : c->inLeft;
  std::memcpy(buffer, c->in, n);
  c->in += n;
  c->inLeft -= n;
  return n;
}

size_t DynamiteWrite(void* buffer, size_t size, void* cookie) {
  auto* c = static_cast<DynamiteCookie*>(cookie);
  // A piece that does not fit is refused whole; returning 0 instead of size reports the failed
  // write.
  if (size > c->outLeft) return 0;
  std::memcpy(c->out, buffer, size);
  c->out += size;
  c->outLeft -= size;
  return size;
}

size_t RunDynamite(DynamiteExplode explode, const Bytes& stream, Bytes& out) {
  DynamiteCookie cookie{stream.data(), stream.size(), out.data(), out.size()};
  if (explode(DynamiteRead, DynamiteWrite, &cookie) != 0) return 0;
  // The count comes from the room used up: 16 MiB of buffer with nothing left means 16 MiB
  // decoded.
  return out.size() - cookie.outLeft;
}

void RunDynamiteLibrary(benchmark::State& state, const Corpus& corpus) {
  DynamiteExplode explode = LoadDynamite();
  if (explode == nullptr) {
    state.SkipWithError("libdynamite.so.0 is not installed");
    return;
  }
  Bytes out(corpus.plain.size());
  if (RunDynamite(explode, corpus.stream, out) != corpus.plain.size() || out != corpus.plain) {
    state.SkipWithError("dynamite did not reproduce the input");
    return;
  }
  for (auto _ : state) {
    size_t produced = RunDynamite(explode, corpus.stream, out);
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.plain.size()));
}

// ---- dynamite's program ----

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result matters
  // too, as buffered bytes may fail to reach the file only then.
  return std::fclose(file) == 0 && written;
}

// Runs the program once and waits for it, so process start and file access are both in the time.
// True means it exited by itself with status 0; death by a signal counts as failure.
bool RunProgram(const std::string& in, const std::string& out) {
  const char* argv[] = {kDynamiteProgram, in.c_str(), out.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output is discarded so that it does not mix with the benchmark's report.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child;
  int spawned = posix_spawn(&child, kDynamiteProgram, &actions, nullptr, const_cast<char**>(argv), environ);
  // Released before the result is looked at, so that it happens on the failure path as well.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DynamiteProgram_Text(benchmark::State& state) {
  const Corpus& corpus = TextCorpus(0);
  // Checked up front so that a machine without the program reports a skipped benchmark.
  if (access(kDynamiteProgram, X_OK) != 0) {
    state.SkipWithError("dynamite is not installed");
    return;
  }
  const ScratchFolder folder("explode-bench");
  if (!folder.Valid()) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const std::string in = folder.Path("text.implode");
  const std::string out = folder.Path("text.out");
  // The stream is written once, outside the loop; each pass then reads that file again and writes
  // to the same output path.
  if (!WriteFile(in, corpus.stream)) {
    state.SkipWithError("cannot write the stream");
  } else {
    for (auto _ : state) {
      if (!RunProgram(in, out)) {
        state.SkipWithError("dynamite failed");
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.plain.size()));
  }
}

// The corpus is passed as an argument and so is built before RunOurs starts its loop; the other
// text benchmarks for plain literals reuse it.
void BM_Explode_Text(benchmark::State& state) { RunOurs(state, TextCorpus(0)); }
void BM_DynamiteLibrary_Text(benchmark::State& state) { RunDynamiteLibrary(state, TextCorpus(0)); }
void BM_Explode_Binary(benchmark::State& state) { RunOurs(state, BinaryCorpus()); }
void BM_DynamiteLibrary_Binary(benchmark::State& state) { RunDynamiteLibrary(state, BinaryCorpus()); }
// dynamite decodes only plain literals; coded literals are measured for ours alone.
void BM_Explode_TextCodedLiterals(benchmark::State& state) { RunOurs(state, TextCorpus(1)); }

}  // namespace

BENCHMARK(BM_Explode_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamiteLibrary_Text)->Unit(benchmark::kMillisecond);
// The decoding happens in a child process, whose work does not show in this process's CPU time, so
// elapsed time is used.
BENCHMARK(BM_DynamiteProgram_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Explode_Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamiteLibrary_Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Explode_TextCodedLiterals)->Unit(benchmark::kMillisecond);
