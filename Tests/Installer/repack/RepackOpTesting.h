// What the tests of the repack operation share: a target that records what a converter
// asks of it, stand-ins for the scope elements around a repack (the pass and the roots,
// repack_into, archive), archives made with the project's writer, and an install of a
// list of operations from Validate to the commit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "RepackTargetTesting.h"
#include "Support/TempDir.h"
#include "base/TextTemplates.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "plan/ConflictManager.h"
#include "repack/FileTarget.h"
#include "repack/ForkTarget.h"
#include "repack/RepackOp.h"
#include "repack/VRKTarget.h"

namespace RepackOpTesting {

// A target that keeps the outputs in memory and writes down every call, as
// "open <name> from <source> <size>", "write <size>", "close", "abort", "abandon <name>".
class RecordingTarget final : public RepackTarget {
 public:
  explicit RecordingTarget(bool inPieces)
      : RepackTarget(ConflictResolution{ConflictResolution::kReplace, ""}, nullptr), inPieces_(inPieces) {}

  bool CanWriteInPieces() const override { return inPieces_; }
  Result ConflictCheckFile(const char* name) override { return Record("conflict " + std::string(name)); }
  Result ConflictCheckTarget() override { return Result(); }
  Result PreflightFile(const char* name) override { return Record("preflight " + std::string(name)); }
  Result Open(const char* name, const char* source, u64 size, const char* /*options*/) override {
    name_ = name;
    content_.clear();
    return Record("open " + name_ + " from " + source + " " + std::to_string(size));
  }
  Result Write(const void* data, u32 size) override {
    content_.append(static_cast<const char*>(data), size);
    ++writes;
    Record("write " + std::to_string(size));
    if (writes == cancelAtWrite) gInstallerEngine.cancelRequested = true;
    if (writes == failAtWrite) return Result(Result::ERROR, "write refused");
    return Result();
  }
  Result Close() override {
    outputs.emplace_back(name_, content_);
    return Record("close");
  }
  Result Abort() override { return Record("abort"); }
  Result AbandonOutput(const char* name) override { return Record("abandon " + std::string(name)); }
  Result PostflightFile(const char* name) override { return Record("postflight " + std::string(name)); }
  Result ReleaseTarget() override { return Result(); }
  float GetDurationFactor() const override { return durationFactor; }
  float GetSizeFactor() const override { return sizeFactor; }

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::string>> outputs;  // name, content; closed ones only
  u32 writes = 0;
  u32 failAtWrite = 0;    // that write fails; 0 none
  u32 cancelAtWrite = 0;  // that write asks for a cancel; 0 none
  float durationFactor = 1.0f;
  float sizeFactor = 1.0f;

 private:
  Result Record(std::string call) {
    calls.push_back(std::move(call));
    return Result();
  }
  bool inPieces_;
  std::string name_;
  std::string content_;
};

// Makes the target current and answers it for the test to look at; the state owns it.
inline RecordingTarget& UseRecordingTarget(bool inPieces) {
  auto target = std::make_unique<RecordingTarget>(inPieces);
  RecordingTarget& made = *target;
  gInstallerState.SetRepackTarget(std::move(target));
  return made;
}

inline std::unique_ptr<RepackOp> MakeRepack(std::vector<const char*> attributes, Result* parsed = nullptr) {
  attributes.push_back(nullptr);
  std::unique_ptr<Op> op;
  const Result result = RepackOp::Create(op, attributes.data());
  if (parsed != nullptr) *parsed = result;
  return std::unique_ptr<RepackOp>(static_cast<RepackOp*>(op.release()));
}

// An archive file written with the project's writer: name and content, stored as they
// are or compressed.
struct ArchiveEntry {
  std::string name;
  std::string content;
};
inline bool MakeArchive(const std::string& path, const std::vector<ArchiveEntry>& entries, u32 flags = 0) {
  IOUnit* unit = IOFileUnit::Create(nullptr, path.c_str(), 0x407);
  if (unit == nullptr) return false;
  VFileArchiveHandle archive = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, path.c_str(), 0, 0, &archive);
  IOUnit::Release(unit);
  if (!created) return false;
  bool ok = true;
  for (const ArchiveEntry& entry : entries) {
    VFileFileHandle file = nullptr;
    ok = ok && VFileCreateFile(archive, entry.name.c_str(), static_cast<u32>(entry.content.size()), flags, &file);
    ok = ok && (entry.content.empty() || IOUnit::Append(file, entry.content.data(), entry.content.size()));
    if (file != nullptr) ok = IOUnit::Release(file) && ok;
  }
  return VFileCloseArchive(archive) && ok;
}

// Opens an archive, or a view of one, as the archive element does, and pushes it on its
// channel. Pushes an empty entry when the archive does not open.
inline void PushArchive(unsigned channel, const std::string& path, const char* view = nullptr) {
  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(path.c_str(), static_cast<i32>(++gInstallerState.archiveSequence), 0, &archive)) {
    archive = nullptr;
  }
  if (archive != nullptr && view != nullptr) {
    VFileArchiveHandle opened = nullptr;
    VFileOpenArchiveView(archive, view, static_cast<i32>(++gInstallerState.archiveSequence), &opened);
    VFileCloseArchive(archive);
    archive = opened;
  }
  gInstallerState.PushArchive(channel, archive);
}

// The whole text of an archive's file; "(unreadable)" when it cannot be read.
inline std::string ArchivedContent(const std::string& path, const char* name) {
  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(path.c_str(), 1, 0, &archive)) return "(no archive)";
  void* buffer = nullptr;
  u32 size = 0;
  std::string content = "(unreadable)";
  if (VFileLoadFile(archive, name, &buffer, &size, 0, 0)) content.assign(static_cast<const char*>(buffer), size);
  std::free(buffer);
  VFileCloseArchive(archive);
  return content;
}

// The stand-ins of the scope elements, acting in the phases in which theirs do.

// The pass and the roots, in every phase.
class PhaseScope final : public Op {
 public:
  PhaseScope(u32 pass, std::string sourceRoot, std::string targetRoot)
      : pass_(pass), sourceRoot_(std::move(sourceRoot)), targetRoot_(std::move(targetRoot)) {}
  Result Validate() override { return Apply(); }
  Result CalculateSizeAndDuration() override { return Apply(); }
  Result ConflictCheck() override { return Apply(); }
  Result Preflight() override { return Apply(); }
  Result Execute() override { return Apply(); }
  Result Postflight() override { return Apply(); }

 private:
  Result Apply() {
    gInstallerState.pass = pass_;
    gInstallerState.sourceRoot = sourceRoot_;
    gInstallerState.targetRoot = targetRoot_;
    return Result();
  }
  u32 pass_;
  std::string sourceRoot_;
  std::string targetRoot_;
};

enum class TargetKind { kFile, kFork, kVrk };

inline const char* KindName(TargetKind kind) {
  return kind == TargetKind::kFile ? "file" : kind == TargetKind::kFork ? "fork" : "vrk";
}

// repack_into: a new target in every phase but Validate; its ConflictCheck declares it.
class TargetScope final : public Op {
 public:
  TargetScope(TargetKind kind, std::string container) : kind_(kind), container_(std::move(container)) {}
  Result Validate() override { return Result(); }
  Result CalculateSizeAndDuration() override { return Make(); }
  Result ConflictCheck() override {
    Result result = Make();
    if (!result.IsError()) result = static_cast<RepackTarget*>(gInstallerState.GetRepackTarget())->ConflictCheckTarget();
    return result;
  }
  Result Preflight() override { return Make(); }
  Result Execute() override { return Make(); }
  Result Postflight() override { return Make(); }

 private:
  Result Make() {
    std::unique_ptr<RepackTarget> target;
    Result result = kind_ == TargetKind::kFile   ? FileTarget::Create(target, resolution_, nullptr)
                    : kind_ == TargetKind::kFork ? ForkTarget::Create(target, resolution_, nullptr)
                                                 : VRKTarget::Create(target, gInstallerState.targetRoot,
                                                                     container_.c_str(), resolution_, nullptr, "");
    if (result.IsError()) return result;
    result.Keep(gInstallerState.SetRepackTarget(std::move(target)));
    return result;
  }
  TargetKind kind_;
  std::string container_;
  const ConflictResolution resolution_{ConflictResolution::kReplace, ""};
};

// The end of repack_into.
class TargetEnd final : public Op {
 public:
  Result Validate() override { return Result(); }
  Result CalculateSizeAndDuration() override { return gInstallerState.ReleaseRepackTarget(); }
  Result ConflictCheck() override { return gInstallerState.ReleaseRepackTarget(); }
  Result Preflight() override { return gInstallerState.ReleaseRepackTarget(); }
  Result Execute() override { return gInstallerState.ReleaseRepackTarget(); }
  Result Postflight() override { return gInstallerState.ReleaseRepackTarget(); }
};

// archive: open and pushed in Execute, popped by its end.
class ArchiveScope final : public Op {
 public:
  ArchiveScope(unsigned channel, std::string path) : channel_(channel), path_(std::move(path)) {}
  Result Validate() override { return Result(); }
  Result Execute() override {
    PushArchive(channel_, path_);
    return Result();
  }

 private:
  unsigned channel_;
  std::string path_;
};

class ArchiveEnd final : public Op {
 public:
  Result Validate() override { return Result(); }
  Result Execute() override { return gInstallerState.PopArchive(); }
};

// What an install of a list of operations showed, and whether it reached the commit.
struct Outcome {
  bool committed = false;
  std::vector<Result> listed;
};

// Every phase, the placeholders before Execute and the commit after Postflight; a phase
// that stops removes the placeholders instead.
inline Outcome Install(std::vector<std::unique_ptr<Op>> ops) {
  OpList list;
  for (auto& op : ops) list.Append(std::move(op));
  Outcome outcome;
  std::vector<Result>& results = outcome.listed;
  bool ok = list.Validate(results) && list.CalculateSizeAndDuration(results) && list.ConflictCheck(results);
  ok = ok && gConflictManager.CreateAllObjects(results);
  ok = ok && list.Preflight(results) && list.Execute(results) && list.Postflight(results);
  if (ok) {
    outcome.committed = gConflictManager.ResolveConflicts(results);
  } else {
    gConflictManager.UncreateAll(results);
  }
  return outcome;
}

inline std::string Messages(const std::vector<Result>& results) {
  std::string text;
  for (const Result& result : results) text += std::to_string(result.severity) + " " + result.message + "\n";
  return text;
}

}  // namespace RepackOpTesting
