// Table files from arbitrary bytes, through the loaders that the start-up uses: the load
// from memory and the chunked load from a unit must agree on the outcome and the table,
// and a localisation table may only ever hold values that are valid formats for their
// names, whatever the file says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Support/GrowableMemoryUnit.h"
#include "app/ProductSymbolTable.h"
#include "base/SymbolTable.h"
#include "base/TextTemplates.h"
#include "tables/SymbolTableParser.h"

namespace {

std::map<std::string, std::string> Contents(const SymbolTable& table) {
  std::map<std::string, std::string> contents;
  table.ForEachSymbol([&](const char* name, const std::string& value) { contents[name] = value; });
  return contents;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "symbol_tables fuzz: %s\n", what);
  std::abort();
}

// Loads the bytes both ways, each into a table of its own, and compares.
void LoadBothWays(const uint8_t* data, size_t size, const char* element, SymbolTable& fromMemory,
                  SymbolTable& fromUnit) {
  SymbolTableParser memoryParser(&fromMemory, element, true);
  const Result memoryResult =
      memoryParser.LoadXMLFromMemory(reinterpret_cast<const char*>(data), static_cast<int>(size));

  std::vector<u8> bytes(data, data + size);
  IOUnit* unit = GrowableMemoryUnit::Create(&bytes);
  SymbolTableParser unitParser(&fromUnit, element, true);
  const Result unitResult = unitParser.InternalLoad(unit, "fuzz.xml");
  IOUnit::Release(unit);

  Check(memoryResult.severity == unitResult.severity, "the two loads end differently");
  Check(Contents(fromMemory) == Contents(fromUnit), "the two loads fill the table differently");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader names each refused value on the console; the fuzzer's output is stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;

  MessageSymbolTable messages, messagesFromUnit;
  LoadBothWays(data, size, "localization", messages, messagesFromUnit);
  messages.ForEachSymbol([](const char* name, const std::string& value) {
    Check(TemplateConversionsMatch(name, value.c_str()), "a localised value does not match its name");
  });

  ProductSymbolTable product, productFromUnit;
  LoadBothWays(data, size, "product_data", product, productFromUnit);
  return 0;
}
