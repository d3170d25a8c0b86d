// <archive origin="..." path="..." channel="..." view="..." signature="..." optional="...">:
// opens an archive (or a folder archive) in Execute and makes it the newest archive of
// one of the two input channels for the operations inside, which look names up from the
// top of their channel's stack downwards; </archive> pops it again. Each archive opened
// in a phase takes the next number of the installer state's archive sequence, which is
// also its priority in the archive library, so an archive opened later in the script is
// found before the ones opened earlier.
//
// With a signature the archive must carry a strong signature under the key the attribute
// gives ("modulus/exponent/signed text", the key's halves in hexadecimal; without a
// second field the library's built-in key and no signed text). An archive that fails the
// check is closed and never read, inside a nonfatal scope too; only the
// "weaksignaturecheck" option, the user's own choice, lets the install use it with a
// warning.
//
// Every attempt pushes exactly one entry, so that the matching close pops what its own
// element pushed also when a nonfatal scope lets the install go on: an archive that is
// not used (one that did not open, an optional one missing, one that failed its signature
// or its view) is an empty entry, which lookups pass over.
#pragma once

#include <memory>
#include <string>

#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "phases/Op.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

class OpenArchive final : public Op {
 public:
  // Where the path is rooted.
  enum Origin : u32 {
    kSource = 0,     // "disc", "source": the source root
    kTarget = 1,     // the target root
    kInstaller = 2,  // the folder of the bundle being applied
    kBundle = 3,     // the running bundle's resources folder
    kRoot = 4,       // the path as it stands
  };

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // A path, and channel 0 or 1.
  Result Validate() override;
  Result Execute() override;

  // The keyword, matched literally; an unknown one is an ERROR and leaves the origin.
  Result SetOrigin(const char* keyword);
  Result SetPath(const char* text);
  // Also the attribute input.
  Result SetChannel(const char* text);
  // A key that is not hexadecimal is an ERROR.
  Result SetSignature(const char* text);
  Result SetView(const char* text);
  // A missing or unreadable archive is then no error.
  Result SetOptional(const char* text);

 private:
  // The prefix the origin puts before the path, for the current phase.
  std::string OriginPrefix() const;
  // The ERROR of a failed open; error is the library's code, cut to 16 bits.
  Result OpenFailure(u32 error, const std::string& workingPath, const std::string& prefix) const;
  bool HasStrongSignature(VFileArchiveHandle archive) const;
  // The empty entry of an archive that is not used.
  void PushUnused() const;

  std::string path_;
  std::string view_;
  u32 origin_ = kSource;
  u32 channel_ = 0;
  bool signatureGiven_ = false;
  bool optional_ = false;
  ByteBuffer keyModulus_;
  ByteBuffer keyExponent_;
  std::string signedText_;
};

class CloseArchive final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

  Result Validate() override { return Result(); }
  // Pops the newest entry of the two channels and closes its archive.
  Result Execute() override;
};
