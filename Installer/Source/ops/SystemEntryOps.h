// The install script's entries in parts of the system that this platform does not have:
//   <add_remove_programs product="Duskhaven" icon_path="Duskhaven.app"
//                        uninstaller_path="Uninstaller.app"/>   the system's list of
//                        installed programs;
//   <install_directx minimum_version="9,c" version_string="9.0c"/>   the DirectX run
//                        time that the product needs.
// The platform hooks behind them succeed without doing anything, so both only check their
// attributes. add_remove_programs still lists the product in the uninstall record;
// install_directx still asks the user what to do when its installer is nowhere to be
// found, and raises the restart conditions when the hook says a restart is needed.
//
// Each class's Create is the script reader's factory: the operation is handed out in out
// also when an attribute is refused, and the worst result of its attributes comes back.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"
#include "System/Types.h"

class CreateAddRemoveProgramsEntry final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  Result Execute() override { return Result(); }
  Result Postflight() override;

  Result SetProduct(const char* text);
  // Under the target root.
  Result SetIconPath(const char* text);
  // Under the uninstall folder.
  Result SetUninstallerPath(const char* text);

 private:
  std::string product_;
  std::string iconPath_;
  std::string uninstallerPath_;
};

class InstallDirectX final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // Runs on the main thread: it may ask for the disc or ask the user.
  Result Validate() override;
  // What the validation left for the install log: SUCCESS, or the MESSAGE of an install
  // that the user let go on without DirectX.
  Result Execute() override { return storedResult_; }

  // Two hexadecimal numbers separated by a comma, the high and the low word; without the
  // second the low word is 0.
  Result SetMinimumVersion(const char* text);
  Result SetVersionString(const char* text);
  Result SetDiscTitle(const char* text);
  // Joined to the disc's root.
  Result SetDiscCheckFile(const char* text);
  Result SetDiscName(const char* text);

 private:
  // Whether the DirectX installer is at hand: beside the installer, or on its disc.
  bool FindInstallerFolder() const;
  Result AskWhetherToGoOn();

  Result storedResult_;
  u32 minimumVersionHigh_ = 0;
  u32 minimumVersionLow_ = 0;
  std::string versionString_;
  std::string discTitle_;
  std::string discCheckFile_;
  std::string discName_;
};
