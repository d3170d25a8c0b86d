// The operations of the install script that act on the file system without moving data:
//   <create_folder path="..."/>      a folder the install creates;
//   <delete type="..." path="..."/>  a file or folder the install removes;
//   <must_exist type="..." path="..."/>  a file or folder that must be there already;
//   <launch_on_shutdown path="..."/> the program opened when the installer quits;
//   <pad_install_size megabytes="..."/>  more disk space for the install to need.
// None of them touches the disk during the install. Creations and deletions are declared
// to the conflict manager in ConflictCheck: it creates the folders when the install is
// confirmed and deletes at its commit, and it never deletes through a symbolic link.
// must_exist only looks, launch_on_shutdown hands a path to the shell after the commit,
// pad_install_size only adds to the space needed. Their end tags make no operation.
//
// Paths are below the target root of the enclosing target element (delete may ask for
// the source root instead); below a root a name that is absolute or climbs out with ".."
// is refused.
//
// Each class's Create is the script reader's factory for its element: it hands out the
// new operation in out, also when an attribute is refused, and returns the worst result
// of its attributes. Keywords (the types, the uninstall type) are matched literally; every
// other value is expanded through the script symbols.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"
#include "plan/ConflictResolution.h"
#include "plan/UninstallInfo.h"
#include "System/Types.h"

class CreateFolder final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // The uninstall rule: an option message only with the type recursive.
  Result Validate() override { return uninstall_.ValidateForFolder(); }
  // Declares the folder for the current pass; the resolution decides about one that is
  // there already. An empty path names the target root itself.
  Result ConflictCheck() override;
  Result Execute() override { return Result(); }

  Result SetPath(const char* text);
  Result SetConflict(const char* text);
  Result SetUninstall(const char* keyword);
  Result SetOptionMessage(const char* text);

 private:
  ConflictResolution resolution_;
  std::string path_;
  UninstallInfo uninstall_;
};

class DeleteFile final : public Op {
 public:
  enum DeleteType : u32 { kFile = 0, kFolder = 1, kRecursiveFolder = 2 };
  // The weight of the declaration: no bytes move.
  static constexpr float kDeleteWeight = 1024.0f;

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // A file needs a path; an empty one names the root for the two folder types.
  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  // Declares the deletion; a folder of type folder must be empty after the pass.
  Result ConflictCheck() override;
  Result Execute() override { return Result(); }

  Result SetType(const char* keyword);
  Result SetPath(const char* text);
  // Reported whenever the deletion is declared.
  Result SetWarning(const char* text);
  // A missing object, or a folder that is not empty, is then no error and no deletion.
  Result SetOptional(const char* text);
  // The path is below the source root: the reader's rewrite of a deprecated move.
  Result SetUseSourcePath(const char* text);

 private:
  // The full path's deletion, declared as the delete type asks; result starts as the
  // warning.
  Result DeclareFile(const std::string& fullPath, Result result) const;
  Result DeclareFolder(const std::string& fullPath, Result result) const;
  Result DeclareRecursiveFolder(const std::string& fullPath, Result result) const;

  std::string path_;
  Result warning_;
  bool optional_ = false;
  bool useSourcePath_ = false;
  u32 deleteType_ = kFile;
};

class MustExist final : public Op {
 public:
  enum ItemType : u32 { kNotGiven = 0, kFile = 1, kFolder = 2 };

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // A path and a type are needed; without warning or error a missing item is the ERROR
  // "{RequiredFile%sMissing}" or "{RequiredFolder%sMissing}".
  Result Validate() override;
  // Looks at the disk as the install found it, so what the install creates does not
  // count; the outcome is listed before the install starts.
  Result ConflictCheck() override;
  Result Execute() override { return Result(); }

  Result SetPath(const char* text);
  Result SetItemType(const char* keyword);
  // Of warning and error, the later in the tag wins.
  Result SetWarning(const char* text);
  Result SetError(const char* text);

 private:
  std::string path_;
  u32 itemType_ = kNotGiven;
  Result failure_;
};

class LaunchOnShutdown final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // A path is needed, and one that stays below the target root; reads "skippostlaunch".
  Result Validate() override;
  Result Execute() override { return Result(); }
  // After the commit: the shell keeps the path and opens that program when the
  // application terminates; a later one replaces an earlier one. At most a WARNING.
  Result Postflight() override;

  Result SetPath(const char* text);

 private:
  std::string path_;
  bool skip_ = false;
};

class PadInstallSize final : public Op {
 public:
  static constexpr u32 kNotGiven = 0xFFFFFFFF;
  static constexpr u32 kMaxMegabytes = 4000;
  static constexpr u32 kBytesPerMegabyte = 1048576;

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // At most kMaxMegabytes, which the 32-bit byte count holds.
  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  Result Execute() override { return Result(); }

  Result SetMegabytes(const char* text);

 private:
  u32 megabytes_ = kNotGiven;
};
