/*
 * Marks the start and the end of a nonfatal stretch by calling gInstallerState, which keeps the
 * state, so each opening operation that is executed needs its closing one executed after it.
 */
#include "ops/NonfatalScope.h"

#include "ops/ScopeFactories.h"
#include "phases/InstallerState.h"

Result BeginNonfatal::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return ScopeFactories::CreateWithoutAttributes<BeginNonfatal>(
      out, attributes, "Unrecognized attribute. {ContactTechSupport} (BeginNonfatal::Create)");
}

Result BeginNonfatal::Execute() {
  gInstallerState.BeginNonfatal();
  return Result();
}

Result EndNonfatal::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<EndNonfatal>(out);
}

Result EndNonfatal::Execute() {
  gInstallerState.EndNonfatal();
  return Result();
}
