// The named conditions that the install script's `if` elements test. A condition is
// true while its name is present; there are no values. Names live in two layers:
//   system      detected once at start-up ("MacOS", "IsAdmin", "SupportedOS",
//               "EnoughRAM", "EnoughCPU"), later changed only by install_directx
//               ("PromptForRestart", "RestartRequired") and the finishing step;
//   per-install the "conditions" option and "InstallComplete", emptied at the start of
//               every install.
// "Win32" is tested by scripts and never set on this platform.
//
// Detection and changes happen on the main thread before or after an install, or on the
// engine thread during one; no two threads use the object at once, so there is no lock.
#pragma once

#include <unordered_set>

#include "System/GlobalUse/GlobalUse.h"
#include "System/String/SharedString.h"
#include "System/Types.h"

class SymbolTable;

// What the system detection reads from the machine and the platform hooks.
struct SystemFacts {
  u64 physicalMemory = 0;      // bytes; 0 when the system does not tell
  u64 processorFrequency = 0;  // hertz; 0 when the system does not tell
  bool isAdmin = false;
  bool supportedOS = false;
};

// What the product asks of the machine. A missing or non-numeric product symbol counts
// as 0, which every machine meets.
struct SystemThresholds {
  i64 memoryMiB = 0;
  i64 processorMHz = 0;
};

// The running machine, through the core's system information and the platform hooks.
SystemFacts ReadSystemFacts();
// MacOS_SuggestedRAM, or SuggestedRAM when that gives 0, and Intel_SuggestedMHz.
SystemThresholds ReadSystemThresholds(const SymbolTable& products);

class Conditions {
 public:
  Conditions();
  Conditions(const Conditions&) = delete;
  Conditions& operator=(const Conditions&) = delete;

  // Present when on, absent otherwise. The name is copied; a null name changes nothing.
  void SetSystemCondition(const char* name, bool on);
  void SetInstallCondition(const char* name, bool on);
  // Each comma-separated field of list becomes a per-install condition; the first empty
  // field ends the list, so "A,B,,C" sets A and B only.
  void SetInstallConditionList(const char* list);
  void ClearInstallConditions();

  // In either layer. A null name is never true.
  bool IsTrue(const char* name) const;

  // Start-up, once the product table is loaded: the running machine against the product
  // table's thresholds, then the game's own conditions.
  void DetectSystemConditions();
  // The detection itself, on given facts; the system layer only gains names.
  void DetectSystemConditions(const SystemFacts& facts, const SystemThresholds& thresholds);

 private:
  using Layer = std::unordered_set<SharedString, StringHashFunctor, CStringEqual>;

  static void Set(Layer& layer, const char* name, bool on);

  GlobalUse use_;
  Layer system_;
  Layer install_;
};

extern Conditions gConditions;
