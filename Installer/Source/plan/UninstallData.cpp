#include "plan/UninstallData.h"

#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "base/TextWriter.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "plan/ConflictResolution.h"
#include "plan/UninstallDataRecord.h"
#include "plan/UninstallDataRewriter.h"
#include "plan/UninstallInfo.h"

// --- both operations ---

template <typename T>
Result UninstallDataOp::CreateAs(std::unique_ptr<Op>& out, const char** attributes) {
  auto op = std::make_unique<T>();
  UninstallDataOp& made = *op;
  out = std::move(op);
  return made.ParseAttributes(attributes);
}

Result UninstallDataOp::ParseAttributes(const char** attributes) {
  static const AttributeParser<UninstallDataOp> parser("path", &UninstallDataOp::SetPath, nullptr);
  return parser.ParseAll(*this, attributes);
}

Result UninstallDataOp::SetPath(const char* text) {
  path_ = ToInternalPath(gScriptSymbols.Substitute(text));
  return Result();
}

Result UninstallDataOp::CalculateSizeAndDuration() {
  diskBytes = kDiskBytes;
  weight = kWeight;
  return Result();
}

Result UninstallDataOp::CheckPath(const char* tag) const {
  if (!path_.empty()) return Result();
  return Result(Result::ERROR, FormatLocalized("Path not specified. {ContactTechSupport} (%s)", tag));
}

std::string UninstallDataOp::RecordPath() const { return gInstallerState.targetRoot + path_; }

Result UninstallDataOp::DeclareRecord() const {
  // Deferred: the uninstaller reads the record before it removes it.
  return gConflictManager.AddFileOptional(gInstallerState.pass, RecordPath().c_str(), &gDeferredUninstallInfo,
                                          &gReplaceResolution, false);
}

// --- create_uninstall_data ---

Result CreateUninstallData::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return CreateAs<CreateUninstallData>(out, attributes);
}

Result CreateUninstallData::Execute() {
  // The working file was made empty before the install; appending to it never makes a
  // file that the commit does not know of.
  const std::string working = gConflictManager.GetWorkingPathForPath(gInstallerState.pass, RecordPath().c_str());
  TextWriter writer;
  Result result = writer.OpenAppend(working.c_str());
  if (result.IsError()) return result;
  result.Keep(WriteUninstallRecordStart(writer));

  // Created and modified objects alike; what the install deletes is not the
  // uninstaller's to remove.
  ConflictManager::InfoMap files;
  ConflictManager::InfoMap folders;
  ConflictManager::PathSet deletedFiles;
  ConflictManager::PathSet deletedFolders;
  gConflictManager.ComputeNetChanges(files, files, deletedFiles, folders, folders, deletedFolders);
  result.Keep(WriteUninstallEntries(writer, files, folders));
  for (const std::string& line : gInstallerState.extraUninstallLines) result.Keep(writer.WriteLine(line));

  result.Keep(writer.WriteLine(std::string("</") + kUninstallRecordRoot + ">"));
  result.Keep(writer.Close());
  return result;
}

// --- update_uninstall_data ---

Result UpdateUninstallData::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return CreateAs<UpdateUninstallData>(out, attributes);
}

Result UpdateUninstallData::ConflictCheck() {
  nothingToUpdate_ = true;
  if (gInstallerState.targetRoot.empty()) return Result();
  if (gConflictManager.GetStateBeforePass(gInstallerState.pass, RecordPath().c_str()) != 1) return Result();
  nothingToUpdate_ = false;
  return DeclareRecord();
}

Result UpdateUninstallData::Execute() {
  if (nothingToUpdate_) return Result();
  const u32 pass = gInstallerState.pass;
  const std::string record = RecordPath();
  // The record as the disk or the passes before this one left it.
  const std::string oldRecord = gConflictManager.GetWorkingPathBeforePass(pass, record.c_str());
  const std::string newRecord = gConflictManager.GetWorkingPathForPath(pass, record.c_str());

  UninstallDataRewriter rewriter(gConflictManager, gInstallerState.extraUninstallLines);
  Result result = rewriter.LoadXMLFromFile(oldRecord.c_str());
  if (!result.IsError()) result.Keep(rewriter.Save(newRecord.c_str()));
  return result.IsError() ? KeepOldRecord(result) : result;
}

Result UpdateUninstallData::KeepOldRecord(Result failure) const {
  // Whatever stands in the new working file (nothing, or a part of the record) must not
  // take the old record's place at the commit.
  failure.severity = Result::WARNING;
  const Result given = gConflictManager.AbandonFile(gInstallerState.pass, RecordPath().c_str());
  if (given.severity != Result::SUCCESS) failure.message += " " + given.message;
  return failure;
}
