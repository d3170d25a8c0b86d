/*
 * Brackets an install with its log: the opening operation writes the starting line in Preflight,
 * and the closing one registers the log file with gConflictManager in ConflictCheck and reports
 * success in Postflight. Both read installFolder from gInstallerState, which must be set before
 * those phases run.
 */
#include "ops/InstallScope.h"

#include <string>

#include "app/ProductSymbolTable.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "base/TimeText.h"
#include "ops/ScopeFactories.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "plan/ConflictResolution.h"
#include "plan/UninstallInfo.h"

namespace {

// The log file belongs to the install's first pass, whatever pass declares it.
constexpr u32 kLogFilePass = 1;

}  // namespace

Result BeginInstall::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return ScopeFactories::CreateWithoutAttributes<BeginInstall>(
      out, attributes, "Unrecognized attribute. {ContactTechSupport} (BeginInstall::Create)");
}

Result BeginInstall::Preflight() {
  const std::string product = gProductSymbols.Substitute("{ProductName}");
  const std::string folder = ToPosixPath(gInstallerState.installFolder);
  // The template takes its three texts by position: product, folder, time.
  gInstallLog.AddLine(
      FormatLocalized("{Installing%sTo%sOn%s}", product.c_str(), folder.c_str(), CurrentTimeText().c_str()));
  return Result();
}

Result EndInstall::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<EndInstall>(out);
}

Result EndInstall::ConflictCheck() {
  const std::string path = GetLogFileName(gInstallerState.installFolder);
  // An empty name means there is no log file to declare, which is no error.
  if (path.empty()) return Result();
  return gConflictManager.AddFileOptional(kLogFilePass, path.c_str(), &gDefaultUninstallInfo, &gReplaceResolution,
                                          true);
}

Result EndInstall::Postflight() { return Result(Result::MESSAGE, FormatLocalized("{InstallSuccessful}")); }
