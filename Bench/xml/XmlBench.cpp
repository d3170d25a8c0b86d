// A 20 MB localisation table loaded through SymbolTableParser (chunked reads, the table
// filled, every value's conversions checked against its name) against expat alone
// parsing the same file in the same 128 KiB chunks with empty handlers: what the table
// loader costs on top of the XML parse. The file is written once, in a folder of its own
// removed at exit. Both run in one program run, so their times compare directly.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/SymbolTable.h"
#include "tables/Expat.h"
#include "tables/SymbolTableParser.h"
#include "tables/XMLParser.h"
#include "support/ScratchFolder.h"

namespace {

constexpr size_t kTableBytes = 20u * 1000 * 1000;

// Lines as the message table has them: a name with its conversions, blanks, a sentence
// with the same conversions; one in eight is a comment or an empty line.
std::string TableLine(u32 index) {
  char line[256];
  switch (index % 8) {
    case 0:
      std::snprintf(line, sizeof line, "# Messages of group %u\r\n", index / 8);
      break;
    case 1:
      std::snprintf(line, sizeof line, "\r\n");
      break;
    case 2:
      std::snprintf(line, sizeof line, "CouldntOpenFile%%s%06u      Couldn't open the file \"%%s\" &amp; gave up.\r\n",
                    index);
      break;
    case 3:
      std::snprintf(line, sizeof line,
                    "Error%%dReading%%s%06u     Error %%d while reading \"%%s\". Please check the disc.\r\n", index);
      break;
    default:
      std::snprintf(line, sizeof line, "Label%06u\t\tA plain text of the installer, shown as it stands.\r\n", index);
  }
  return line;
}

class SampleTable {
 public:
  SampleTable() : folder_("quorvane-xmlbench") {
    if (!folder_.Valid()) {
      error_ = "cannot make a temporary folder";
      return;
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localization>\r\n";
    for (u32 index = 0; text.size() < kTableBytes; ++index) {
      const std::string line = TableLine(index);
      if (index % 8 >= 2) ++symbols_;
      text += line;
    }
    text += "</localization>\r\n";
    size_ = text.size();
    FILE* file = std::fopen(Path().c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) error_ = "cannot write";
    if (file != nullptr && std::fclose(file) != 0) error_ = "cannot write";
  }

  const std::string& Error() const { return error_; }
  std::string Path() const { return folder_.Path("Localization.xml"); }
  size_t Size() const { return size_; }
  size_t Symbols() const { return symbols_; }

 private:
  ScratchFolder folder_;
  std::string error_;
  size_t size_ = 0;
  size_t symbols_ = 0;
};

const SampleTable& Table() {
  static const SampleTable table;
  return table;
}

void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

bool ParseBare(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
  XML_SetCharacterDataHandler(parser, IgnoreText);
  bool ok = true;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, static_cast<int>(XMLParser::kChunkSize));
    if (buffer == nullptr) {
      ok = false;
      break;
    }
    const size_t count = std::fread(buffer, 1, XMLParser::kChunkSize, file);
    const bool final = count < XMLParser::kChunkSize;
    if (XML_ParseBuffer(parser, static_cast<int>(count), final) != XML_STATUS_OK) {
      ok = false;
      break;
    }
    if (final) break;
  }
  XML_ParserFree(parser);
  std::fclose(file);
  return ok;
}

void BareExpatBench(benchmark::State& state) {
  const SampleTable& table = Table();
  if (!table.Error().empty()) {
    state.SkipWithError(table.Error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!ParseBare(table.Path())) {
      state.SkipWithError("expat refused the table");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * table.Size()));
}

void SymbolTableParserBench(benchmark::State& state) {
  const SampleTable& table = Table();
  if (!table.Error().empty()) {
    state.SkipWithError(table.Error().c_str());
    return;
  }
  size_t filled = 0;
  for (auto _ : state) {
    // Start-up loads into an empty table; emptying the last one is not part of a load.
    auto messages = std::make_unique<MessageSymbolTable>();
    SymbolTableParser parser(messages.get(), "localization", true);
    const Result loaded = parser.LoadXMLFromFile(table.Path().c_str());
    if (loaded.IsError()) {
      state.SkipWithError(loaded.message.c_str());
      return;
    }
    state.PauseTiming();
    filled = messages->Count();
    messages.reset();
    state.ResumeTiming();
  }
  if (filled != table.Symbols()) state.SkipWithError("the table was not filled");
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * table.Size()));
  state.counters["symbols"] = static_cast<double>(filled);
}

}  // namespace

BENCHMARK(BareExpatBench)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SymbolTableParserBench)->Unit(benchmark::kMillisecond)->UseRealTime();
