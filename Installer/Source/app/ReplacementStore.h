// The store of replacement installers that the self-update keeps for later runs:
// "<shared user data>/Quorvane/InstallerReplacements/<product type>", with one folder per
// stored replacement, named by its version ("1.2.3.4") and holding Installer.app.
//
// A replacement comes in through a private staging folder inside the store, whose name is
// no version, and takes its version's name with one rename once it is whole. A version
// folder therefore never holds a partial copy, and a replacement that is already stored
// is never replaced.
#pragma once

#include <string>

#include "Shared/Version/Version.h"

constexpr char kReplacementBundleName[] = "Installer.app";

// Slash form; "" when the shared user data folder cannot be found or the product type
// cannot serve as one folder name (empty, ".", "..", or holding a separator).
std::string GetReplacementsFolder(const std::string& productType);

// The bundle in the folder of the greatest version stored (a folder named by four
// fields, none negative; links are not followed), or "" when there is none or nothing
// lies at its Installer.app.
std::string FindNewestReplacementInstaller(const std::string& productType);

// A replacement on its way into the store. The staging folder is made at construction and
// removed, with everything in it, at destruction unless Commit has moved it.
class ReplacementStaging {
 public:
  explicit ReplacementStaging(const std::string& storeFolder);
  ~ReplacementStaging();
  ReplacementStaging(const ReplacementStaging&) = delete;
  ReplacementStaging& operator=(const ReplacementStaging&) = delete;

  bool Valid() const { return !folder_.empty(); }
  const std::string& Folder() const { return folder_; }

  // Renames the staging folder to the version's folder of the store; false when that
  // exists already or the rename fails, and the staging folder then goes at destruction.
  bool Commit(const Version& version);

 private:
  std::string store_;
  std::string folder_;
  bool committed_ = false;
};

// Whether two paths may name the same file or folder once links are resolved: true when
// they do, and also when either cannot be looked up, since then it cannot be ruled out.
bool MayBeSameFile(const std::string& a, const std::string& b);
