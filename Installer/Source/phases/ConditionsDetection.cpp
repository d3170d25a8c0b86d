// The system layer's start-up detection: what the machine is and whether it meets what
// the product table suggests.
#include <cstdlib>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "patch/GameConditions.h"
#include "phases/Conditions.h"
#include "System/Time/SystemInfo.h"

namespace {

constexpr const char* kMacOS = "MacOS";
constexpr const char* kIsAdmin = "IsAdmin";
constexpr const char* kSupportedOS = "SupportedOS";
constexpr const char* kEnoughRAM = "EnoughRAM";
constexpr const char* kEnoughCPU = "EnoughCPU";

constexpr const char* kSuggestedMemorySymbol = "{MacOS_SuggestedRAM}";
constexpr const char* kFallbackMemorySymbol = "{SuggestedRAM}";
constexpr const char* kSuggestedProcessorSymbol = "{Intel_SuggestedMHz}";

constexpr u64 kBytesPerMiB = u64{1} << 20;
// Memory this large meets any threshold, whatever the product asks.
constexpr u64 kAmpleMemory = u64{1} << 52;
constexpr u64 kHertzPerMHz = 1000000;
// A processor this far below the suggested speed still counts as fast enough.
constexpr u64 kProcessorToleranceMHz = 20;

// The leading decimal number of a product symbol's expansion, as atoi reads it; a missing
// symbol expands to "" and gives 0. strtoll, unlike atoi, has a defined answer for a
// number too large for its type.
i64 ReadThreshold(const SymbolTable& products, const char* symbol) {
  return std::strtoll(products.Substitute(symbol).c_str(), nullptr, 10);
}

bool AtLeast(u64 amount, i64 threshold) { return threshold <= 0 || amount >= static_cast<u64>(threshold); }

}  // namespace

SystemFacts ReadSystemFacts() {
  SystemFacts facts;
  facts.physicalMemory = System::GetPhysicalMemory();
  facts.processorFrequency = System::GetProcessorFrequency();
  facts.isAdmin = InstallerIsAdmin();
  facts.supportedOS = InstallerIsSupportedOS();
  return facts;
}

SystemThresholds ReadSystemThresholds(const SymbolTable& products) {
  SystemThresholds thresholds;
  thresholds.memoryMiB = ReadThreshold(products, kSuggestedMemorySymbol);
  if (thresholds.memoryMiB == 0) thresholds.memoryMiB = ReadThreshold(products, kFallbackMemorySymbol);
  thresholds.processorMHz = ReadThreshold(products, kSuggestedProcessorSymbol);
  return thresholds;
}

void Conditions::DetectSystemConditions(const SystemFacts& facts, const SystemThresholds& thresholds) {
  SetSystemCondition(kMacOS, true);
  if (facts.isAdmin) SetSystemCondition(kIsAdmin, true);
  if (facts.supportedOS) SetSystemCondition(kSupportedOS, true);
  const u64 memoryMiB = facts.physicalMemory / kBytesPerMiB;
  if (facts.physicalMemory >= kAmpleMemory || AtLeast(memoryMiB, thresholds.memoryMiB)) {
    SetSystemCondition(kEnoughRAM, true);
  }
  // Whole megahertz plus the tolerance, added after the division (the tolerance is whole
  // megahertz, so the sum is the same) so that no frequency can overflow it.
  const u64 processorMHz = facts.processorFrequency / kHertzPerMHz + kProcessorToleranceMHz;
  if (AtLeast(processorMHz, thresholds.processorMHz)) SetSystemCondition(kEnoughCPU, true);
}

void Conditions::DetectSystemConditions() {
  DetectSystemConditions(ReadSystemFacts(), ReadSystemThresholds(gProductSymbols));
  SetGameConditions(*this);
}
