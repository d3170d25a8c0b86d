/*
 * Keeps condition names in two hash sets, where being present means true. The setters of both
 * layers go through one shared routine, and a list is split into fields that take the same way. A
 * lookup asks the system layer first and then the per-install one, so clearing the latter leaves a
 * name true if the system layer holds it too.
 */
#include "phases/Conditions.h"

#include <cstring>
#include <string>

#include "System/GlobalUse/CoreModules.h"

namespace {
constexpr const char* kModuleName = "Conditions";
constexpr char kListSeparator = ',';
}  // namespace

Conditions gConditions;

Conditions::Conditions() : use_(kModuleName) { GlobalUse::AddDependency(kModuleName, CoreModule::kMemory); }

void Conditions::Set(Layer& layer, const char* name, bool on) {
  if (name == nullptr) return;
  // A borrowed key for the test, so that only a new name is copied.
  const SharedString key(name);
  if (!on) {
    layer.erase(key);
  } else if (layer.find(key) == layer.end()) {
    // The set must own its text: the list setter passes a temporary string that is gone after the
    // call.
    layer.insert(SharedString(SharedString::kCopy, name));
  }
}

void Conditions::SetSystemCondition(const char* name, bool on) { Set(system_, name, on); }

void Conditions::SetInstallCondition(const char* name, bool on) { Set(install_, name, on); }

void Conditions::SetInstallConditionList(const char* list) {
  if (list == nullptr) return;
  for (const char* field = list; *field != '\0';) {
    const char* end = std::strchr(field, kListSeparator);
    const size_t length = end != nullptr ? static_cast<size_t>(end - field) : std::strlen(field);
    if (length == 0) return;
    // A field inside the list ends at a comma, not at a null character, so it is copied out to get
    // one.
    SetInstallCondition(std::string(field, length).c_str(), true);
    if (end == nullptr) return;
    field = end + 1;
  }
}

void Conditions::ClearInstallConditions() { install_.clear(); }

bool Conditions::IsTrue(const char* name) const {
  if (name == nullptr) return false;
  const SharedString key(name);
  return system_.find(key) != system_.end() || install_.find(key) != install_.end();
}
