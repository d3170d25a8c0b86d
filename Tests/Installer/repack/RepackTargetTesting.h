// What the tests of the repack targets share: a folder of their own as install folder and
// target root, pass 1, a recording front end for the status line, and the installer state
// and the conflict manager clean before and after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/ScriptedFrontEnd.h"
#include "base/InstallerStrings.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "plan/ConflictResolution.h"
#include "System/Process/MainThreadQueue.h"

class RepackTargetTest : public ::testing::Test {
 protected:
  static constexpr u32 kPass = 1;

  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    ResetGlobals();
    SetFrontEnd(&frontEnd_);
    root_ = ToInternalPath(dir_.Path()) + "\\";
    gInstallerState.installFolder = root_;
    gInstallerState.targetRoot = root_;
    gInstallerState.pass = kPass;
  }
  void TearDown() override {
    ResetGlobals();
    SetFrontEnd(nullptr);
  }
  static void ResetGlobals() {
    MainThreadQueue::Drain();
    gInstallerState.Reset();
    gConflictManager.Reset();
    gInstallerEngine.cancelRequested = false;
  }

  // Where the conflict manager has the output of the pass written, in slash form.
  std::string WorkingPath(const std::string& name) const {
    return ToPosixPath(gConflictManager.GetWorkingPathForPath(kPass, (root_ + name).c_str()));
  }
  // The texts that reached the progress window's status line, in order.
  std::vector<std::string> StatusLines() {
    MainThreadQueue::Drain();
    std::vector<std::string> lines;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) {
      if (call.kind == ScriptedFrontEnd::Kind::kProgressSetMessage) {
        lines.push_back(call.arguments.at(0).value_or("(null)"));
      }
    }
    return lines;
  }

  TempDir dir_;
  std::string root_;  // internal form with a trailing "\"
  ScriptedFrontEnd frontEnd_;
  const ConflictResolution replace_{ConflictResolution::kReplace, ""};
};
