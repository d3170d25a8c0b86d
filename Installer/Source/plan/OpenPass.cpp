/*
 * Advances the shared pass counter by one at each phase call, once Create has accepted an element
 * without attributes.
 */
#include "plan/OpenPass.h"

#include "base/TextTemplates.h"
#include "phases/InstallerState.h"

Result OpenPass::Create(std::unique_ptr<Op>& out, const char** attributes) {
  if (attributes != nullptr && attributes[0] != nullptr) {
    return Result(Result::ERROR, FormatLocalized("Unrecognized attribute. {ContactTechSupport} (OpenPass::Create)"));
  }
  out = std::make_unique<OpenPass>();
  return Result();
}

Result OpenPass::NextPass() {
  ++gInstallerState.pass;
  return Result();
}
