// The folder scopes of the install script:
//   <base path="...">              the base folder put before the names of repack inputs;
//   <source location="...">        the source root, where inputs on disk are read;
//   <target location="...">        the target root, below which outputs are written.
// The base exists only in Execute. The roots are set in every phase but
// CalculateSizeAndDuration, so they are empty while sizes are estimated. A root is joined
// to the names inside its scope by plain concatenation, so every root ends with a
// separator or is empty.
//
// Scopes of one kind do not stack: an inner one overwrites the value and its end empties
// it for the rest of the phase. The installer state empties all three after every phase.
#pragma once

#include <memory>
#include <string>

#include "base/AttributeParser.h"
#include "base/Result.h"
#include "phases/Op.h"
#include "System/Types.h"

class OpenBase final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return Result(); }
  Result Execute() override;

  // Expanded through the script symbols; may be empty.
  Result SetPath(const char* text);

 private:
  std::string path_;
};

class CloseBase final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

  Result Validate() override { return Result(); }
  Result Execute() override;
};

class OpenSourceOrTargetPath : public Op {
 public:
  // The location keywords; 0 until one is given.
  enum Location : u32 {
    kNoLocation = 0,
    kRoot = 1,           // "": the names inside are used as they stand
    kUser = 2,           // the install folder
    kUninstall = 3,      // the uninstall folder
    kDesktop = 4,        // the user's desktop, "" when the system names none
    kStartMenu = 5,      // the program shortcuts of all users
    kStartMenuUser = 6,  // the program shortcuts of this user
  };

  Result Validate() override;
  Result ConflictCheck() override { return ApplyLocation(); }
  Result Preflight() override { return ApplyLocation(); }
  Result Execute() override { return ApplyLocation(); }
  Result Postflight() override { return ApplyLocation(); }

  // The keyword, matched literally: a "{Symbol}" is not expanded. An unknown one is an
  // ERROR and leaves the location as it was; of several, the last known one counts.
  Result SetLocation(const char* keyword);
  Location GetLocation() const { return location_; }

 protected:
  OpenSourceOrTargetPath() = default;

  template <typename T>
  static Result CreateAs(std::unique_ptr<Op>& out, const char** attributes);
  // Writes the root into the installer state.
  virtual void SetPath(const std::string& root) = 0;

 private:
  Result ApplyLocation();

  Location location_ = kNoLocation;
};

class OpenSourcePath final : public OpenSourceOrTargetPath {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

 protected:
  void SetPath(const std::string& root) override;
};

class OpenTargetPath final : public OpenSourceOrTargetPath {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

 protected:
  void SetPath(const std::string& root) override;
};

class CloseSourceOrTargetPath : public Op {
 public:
  Result Validate() override { return Clear(); }
  Result ConflictCheck() override { return Clear(); }
  Result Preflight() override { return Clear(); }
  Result Execute() override { return Clear(); }
  Result Postflight() override { return Clear(); }

 protected:
  CloseSourceOrTargetPath() = default;
  virtual void ClearPath() = 0;

 private:
  Result Clear() {
    ClearPath();
    return Result();
  }
};

class CloseSourcePath final : public CloseSourceOrTargetPath {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

 protected:
  void ClearPath() override;
};

class CloseTargetPath final : public CloseSourceOrTargetPath {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

 protected:
  void ClearPath() override;
};
