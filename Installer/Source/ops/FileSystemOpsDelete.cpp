// <delete>: the deletion is only declared here; the conflict manager performs it at the
// commit, entry by entry, so a symbolic link is removed itself and what it leads to is
// never looked into or deleted.
#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"
#include "ops/FileSystemOps.h"
#include "ops/ScopeFactories.h"
#include "ops/ScriptNames.h"
#include "ops/ScriptNumbers.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"

namespace {

// What GetStateAfterPass answers.
constexpr int kStateFile = 1;
constexpr int kStateFolder = 2;

}  // namespace

Result DeleteFile::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using D = DeleteFile;
  static const AttributeParser<D> parser("type", &D::SetType, "path", &D::SetPath, "warning", &D::SetWarning,
                                         "optional", &D::SetOptional, "__use_source_path__", &D::SetUseSourcePath,
                                         nullptr);
  return ScopeFactories::CreateWithAttributes<D>(out, attributes, parser);
}

Result DeleteFile::SetType(const char* keyword) {
  static const KeywordMap types("file", kFile, "folder", kFolder, "recursive_folder", kRecursiveFolder, nullptr);
  unsigned value = 0;
  if (!types.Lookup(keyword, value)) {
    return Result(Result::ERROR, FormatString("Unrecognized delete type \"%s\". (DeleteFile::SetType)",
                                              keyword != nullptr ? keyword : ""));
  }
  // An unknown keyword returns before this line, so the type stays as it was; a tag without a type
  // attribute keeps the initial kFile.
  deleteType_ = value;
  return Result();
}

Result DeleteFile::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result DeleteFile::SetWarning(const char* text) {
  warning_ = Result(Result::WARNING, gScriptSymbols.Substitute(text));
  return Result();
}

Result DeleteFile::SetOptional(const char* text) {
  optional_ = ExpandedFlag(text);
  return Result();
}

Result DeleteFile::SetUseSourcePath(const char* text) {
  useSourcePath_ = ExpandedFlag(text);
  return Result();
}

Result DeleteFile::Validate() {
  if (path_.empty() && deleteType_ == kFile) {
    return Result(Result::ERROR, FormatLocalized("Path not specified. {ContactTechSupport} (DeleteFile::Validate)"));
  }
  return Result();
}

Result DeleteFile::CalculateSizeAndDuration() {
  weight = kDeleteWeight;
  diskBytes = 0;
  return Result();
}

Result DeleteFile::ConflictCheck() {
  const std::string& root = useSourcePath_ ? gInstallerState.sourceRoot : gInstallerState.targetRoot;
  std::string fullPath;
  if (Result refused = PlaceUnderRoot(root, path_, fullPath, "DeleteFile::ConflictCheck"); refused.IsError()) {
    return refused;
  }
  // A delete with a warning reports it whenever the deletion is declared.
  switch (deleteType_) {
    case kFolder:
      // The warning is handed over by value, so merging outcomes into it leaves warning_ intact
      // should the check run again.
      return DeclareFolder(fullPath, warning_);
    case kRecursiveFolder:
      return DeclareRecursiveFolder(fullPath, warning_);
    default:
      return DeclareFile(fullPath, warning_);
  }
}

// An optional deletion goes through only if the pass leaves a file at the path; a folder there
// counts as nothing to delete, just as a missing file does.
Result DeleteFile::DeclareFile(const std::string& fullPath, Result result) const {
  const u32 pass = gInstallerState.pass;
  // Nothing to delete: the warning goes too.
  if (optional_ && gConflictManager.GetStateAfterPass(pass, fullPath.c_str()) != kStateFile) return Result();
  result.Keep(gConflictManager.DeleteFile(pass, fullPath.c_str()));
  return result;
}

Result DeleteFile::DeclareFolder(const std::string& fullPath, Result result) const {
  // Starts as true so that a failed test that leaves it untouched can be told from a folder found
  // to have contents: the first returns the test's own error below, the second the not-empty
  // error.
  bool empty = true;
  result.Keep(gConflictManager.IsFolderEmptyAfterPass(gInstallerState.pass, fullPath.c_str(), empty));
  // warning_ is at most a WARNING, so an error at this point can only come from the emptiness
  // test. With optional set, a failed test and a folder with contents both end as success, and the
  // warning is dropped because nothing is declared; otherwise either one ends in an error.
  if (result.IsError() || !empty) {
    if (optional_) return Result();
    // Still empty: the error is the test's own.
    if (empty) return result;
    return Result(Result::ERROR, FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} "
                                                 "(DeleteFile::ConflictCheck/not empty)",
                                                 ToPosixPath(fullPath).c_str()));
  }
  // An empty folder has nothing to recurse into, so the recursive declaration serves for it as
  // well; its optional check also covers a path where the pass leaves no folder.
  return DeclareRecursiveFolder(fullPath, result);
}

Result DeleteFile::DeclareRecursiveFolder(const std::string& fullPath, Result result) const {
  const u32 pass = gInstallerState.pass;
  // Without optional the state is not asked at all, and a path that holds no folder is left for
  // the conflict manager's DeleteFolder to answer for.
  if (optional_ && gConflictManager.GetStateAfterPass(pass, fullPath.c_str()) != kStateFolder) return Result();
  result.Keep(gConflictManager.DeleteFolder(pass, fullPath.c_str()));
  return result;
}
