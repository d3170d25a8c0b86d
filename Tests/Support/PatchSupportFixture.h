// A fixture for tests of the game patch support, which keeps its answers about the
// installed game, the patch's locale selection, the backup catalogue and the command
// file's flags for the whole run: each test starts and ends with all of them forgotten,
// no "DkH.mfil" beside the installer, and a game tree of its own.
#pragma once

#include <gtest/gtest.h>

#include "Support/GameTree.h"
#include "app/StartupState.h"
#include "patch/GameArchivesTesting.h"
#include "patch/GameLocationsTesting.h"
#include "patch/PatchCommandsTesting.h"

inline void ForgetPatchSupportAnswers() {
  ResetGameAnswersForTesting();
  ResetGameArchivesForTesting();
  ResetPatchCommandFlagsForTesting();
  gMfilFilePresent = false;
}

class PatchSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    ForgetPatchSupportAnswers();
  }
  void TearDown() override { ForgetPatchSupportAnswers(); }

  GameTree tree_;
};
