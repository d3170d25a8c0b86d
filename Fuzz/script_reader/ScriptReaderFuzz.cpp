// libFuzzer target: any bytes as an install script, read by the script reader into an op
// list, once from memory and once through the chunked load from a unit. Both must end
// alike and make the same number of operations, and whatever is not a success must say
// why. The operations are only made, never run.
// Seeds: corpus/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Support/GrowableMemoryUnit.h"
#include "base/GlobalSymbols.h"
#include "phases/Conditions.h"
#include "phases/OpList.h"
#include "script/FileListParser.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "script_reader fuzz: %s\n", what);
  std::abort();
}

struct Outcome {
  Result result;
  size_t ops = 0;
};

Outcome FromMemory(const uint8_t* data, size_t size) {
  gScriptSymbols.RestoreDefaults();
  OpList ops;
  FileListParser reader(ops);
  Outcome outcome{reader.LoadXMLFromMemory(reinterpret_cast<const char*>(data), static_cast<int>(size)), 0};
  outcome.ops = ops.Count();
  return outcome;
}

Outcome FromUnit(const uint8_t* data, size_t size) {
  gScriptSymbols.RestoreDefaults();
  std::vector<u8> bytes(data, data + size);
  IOUnit* unit = GrowableMemoryUnit::Create(&bytes);
  OpList ops;
  Outcome outcome;
  {
    FileListParser reader(ops);
    outcome.result = reader.InternalLoad(unit, "InstallerFileList.xml");
  }
  IOUnit::Release(unit);
  outcome.ops = ops.Count();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A missing script symbol is named on the console; the fuzzer's output is stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  // Conditions for the scripts' if elements to find both ways.
  gConditions.SetSystemCondition("MacOS", true);
  gConditions.SetInstallCondition("Yes", true);
  gScriptSymbols.AddSymbol("Product", "Duskhaven");
  gScriptSymbols.AddSymbol("Nested", "{Product}");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const Outcome memory = FromMemory(data, size);
  const Outcome unit = FromUnit(data, size);
  Check(memory.result.severity >= Result::SUCCESS && memory.result.severity <= Result::CANCEL,
        "a severity out of range");
  Check(memory.result.severity == unit.result.severity, "the two loads end differently");
  Check(memory.ops == unit.ops, "the two loads make different numbers of operations");
  Check(memory.result.severity == Result::SUCCESS || !memory.result.message.empty(), "a failure without a message");
  return 0;
}
