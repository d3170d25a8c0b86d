// The operations that write the uninstall record (UninstallDataRecord.h):
//   <create_uninstall_data path="Uninstall.xml"/>  writes a new record of everything the
//                                                  install creates;
//   <update_uninstall_data path="Uninstall.xml"/>  rewrites the record that is there
//                                                  (UninstallDataRewriter.h).
// The path is relative to the target root and expanded through the script symbols. The
// record is planned like any other file, with the deferred uninstall rule, and written in
// Execute into its working file, which the commit puts in place with everything else.
//
// Creating fails the install when the record cannot be written. Updating never does: a
// record that is missing, unreadable or broken, or a new one that cannot be written, is
// a WARNING, and the old record stays as it was.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"

class UninstallDataOp : public Op {
 public:
  static constexpr u32 kDiskBytes = 65536;
  static constexpr float kWeight = 262144.0f;

  Result CalculateSizeAndDuration() override;

  // The path attribute.
  Result SetPath(const char* text);

 protected:
  UninstallDataOp() = default;

  template <typename T>
  static Result CreateAs(std::unique_ptr<Op>& out, const char** attributes);
  // The empty path is the ERROR that ends in tag.
  Result CheckPath(const char* tag) const;
  // Target root + path.
  std::string RecordPath() const;
  Result DeclareRecord() const;

 private:
  Result ParseAttributes(const char** attributes);

  std::string path_;
};

class CreateUninstallData final : public UninstallDataOp {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return CheckPath("CreateUninstallData::Validate"); }
  Result ConflictCheck() override { return DeclareRecord(); }
  Result Execute() override;
};

class UpdateUninstallData final : public UninstallDataOp {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return CheckPath("UpdateUninstallData::Validate"); }
  // Plans the new record only when a record is there to update.
  Result ConflictCheck() override;
  Result Execute() override;

 private:
  // Leaves the old record where it is: the new one is given up, so the commit neither
  // puts it in place nor removes the old one.
  Result KeepOldRecord(Result failure) const;

  // Until ConflictCheck has planned the new record there is nothing to write.
  bool nothingToUpdate_ = true;
};
