// Death tests of the assertion handler: Errors/Assert.log goes into a scratch folder
// that stands in for the application's.
#pragma once

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "System/Log/LogTesting.h"

class AssertFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_TRUE(dir_.Valid());
    Log::SetApplicationDirectoryForTesting(dir_.Path().c_str());
  }
  void TearDown() override { Log::SetApplicationDirectoryForTesting(nullptr); }

  TempDir dir_;
};
