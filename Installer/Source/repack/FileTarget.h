// <repack_into type="file">: each output is a plain file, the target root followed by the
// output's name, written at running offsets as the pieces arrive.
#pragma once

#include <memory>

#include "repack/FileTargetBase.h"

class FileTarget final : public FileTargetBase {
 public:
  // The repack_into operation's factory; it keeps uninstall alive for the target.
  static Result Create(std::unique_ptr<RepackTarget>& out, const ConflictResolution& resolution,
                       const UninstallInfo* uninstall);

  using FileTargetBase::FileTargetBase;

  bool CanWriteInPieces() const override { return true; }
  // Waits, with a status text, while an application that the output belongs to runs; a
  // cancel ends the wait with CANCEL.
  Result PreflightFile(const char* name) override;
  // Also sets the Finder type and creator of a type_and_creator option.
  Result Open(const char* name, const char* source, u64 size, const char* options) override;
  Result Write(const void* data, u32 size) override;
  Result Close() override;
  // An Info.plist inside a bundle's Contents folder touches the bundle folder, so that the
  // system reads the bundle's information again.
  Result PostflightFile(const char* name) override;

 private:
  u64 writeOffset_ = 0;
};
