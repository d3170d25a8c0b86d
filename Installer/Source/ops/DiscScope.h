// <disc name="..." with_title="..." with_file="...">: the source root for the operations
// inside is the root of the optical disc of that volume title on which the check file
// exists, or the installer's own folder when the check file lies beside the installer (a
// copy of the disc's contents stands in for the disc); otherwise the user is asked for
// the disc. The disc is looked for only in Execute. A cancelled request cancels the
// install.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"

class RequestCD final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // A name, and a title or a check file; a check file that would reach outside the disc
  // or the installer's folder is refused.
  Result Validate() override;
  Result Execute() override;

  // All three expanded through the script symbols.
  Result SetCheckFile(const char* text);
  Result SetVolumeTitle(const char* text);
  Result SetDiscName(const char* text);

 private:
  // The source root and, for a disc, the current disc.
  void UseRoot(const std::string& root, bool isDisc) const;

  std::string checkFile_;
  std::string volumeTitle_;
  std::string discName_;
};

class CloseDisc final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

  Result Validate() override { return Result(); }
  // Empties the source root and forgets the disc.
  Result Execute() override;
};
