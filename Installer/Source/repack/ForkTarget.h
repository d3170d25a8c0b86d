// <repack_into type="fork">: each output is one fork of a plain file below the target root.
// The source's name says which: "DF." before its last component for the data fork, "RF."
// for the resource fork, so one file receives both forks from two repacks to the same
// name. A fork arrives whole, in one Write. A data fork may end in a 32-byte version
// trailer (":VER") that carries the file's Finder type, creator and flags and may ask to
// be left out of the written data.
#pragma once

#include <memory>

#include "repack/FileTargetBase.h"

class ForkTarget final : public FileTargetBase {
 public:
  // The version trailer, eight little-endian words at the end of a data fork.
  static constexpr u32 kTrailerSize = 32;
  static constexpr u32 kTrailerMagic = 0x5245563A;  // ":VER" as stored
  static constexpr u32 kDropTrailer = 0x1;
  static constexpr u32 kSetTypeAndCreator = 0x2;
  static constexpr u32 kSetFinderFlags = 0x8;

  // The repack_into operation's factory; it keeps uninstall alive for the target.
  static Result Create(std::unique_ptr<RepackTarget>& out, const ConflictResolution& resolution,
                       const UninstallInfo* uninstall);

  using FileTargetBase::FileTargetBase;

  bool CanWriteInPieces() const override { return false; }
  Result PreflightFile(const char* /*name*/) override { return Result(); }
  Result Open(const char* name, const char* source, u64 size, const char* options) override;
  // The whole fork, written from offset 0.
  Result Write(const void* data, u32 size) override;
  Result Close() override;
  Result PostflightFile(const char* /*name*/) override { return Result(); }

 private:
  // Applies a trailer at the end of the data; size becomes what is to be written.
  Result ApplyVersionTrailer(const u8* data, u32& size);

  bool resourceFork_ = false;
  bool written_ = false;
};
