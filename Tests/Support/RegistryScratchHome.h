// The registry emulation's roots in a scratch home for a whole test program. The
// emulation looks its folders up once per process, so XDG_CONFIG_HOME and XDG_DATA_HOME
// must point into the scratch home before the first value is touched; registering this
// environment does that before any test runs:
//
//   [[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();
//
// Wipe gives a test an empty cache and empty folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Shared/VRegCompat/VRegCompat.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"

class RegistryScratchHome : public ::testing::Environment {
 public:
  static RegistryScratchHome* Register() {
    instance_ = new RegistryScratchHome;
    ::testing::AddGlobalTestEnvironment(instance_);  // gtest owns it
    return instance_;
  }

  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->Set("XDG_CONFIG_HOME", *home_ / "config");
    environment_->Set("XDG_DATA_HOME", *home_ / "data");
  }
  void TearDown() override {
    VRegCompatFlush();
    environment_.reset();
    home_.reset();
  }

  // A path inside the home: "config/..." for the user's root, "data/..." for the others.
  static std::string Path(const std::string& relative) { return *instance_->home_ / relative; }

  // Drops every cached value and every file the registry wrote.
  static void Wipe() {
    VRegCompatFlush();
    for (const char* folder : {"config", "data"}) {
      TempDir scratch;
      const std::string aside = scratch / "old";
      std::rename(Path(folder).c_str(), aside.c_str());  // removed with scratch
    }
  }

 private:
  static inline RegistryScratchHome* instance_ = nullptr;
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<ScopedEnvironment> environment_;
};
