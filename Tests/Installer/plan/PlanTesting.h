// What the tests of the conflict manager share: a fresh folder per test with the manager
// reset and the test layer pushed, paths in the engine's backslash form, and the records
// of a path.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/InstallerStrings.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "Support/CommitFaultLayer.h"
#include "Support/FakeRetryClock.h"
#include "Support/TempDir.h"

// Removes everything inside the folder, links and never what they lead to; the folder
// stays, for another round.
inline void EmptyFolder(const std::string& top) {
  static std::string gTop;
  gTop = top;
  nftw(top.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
    if (gTop != path) std::remove(path);
    return 0;
  }, 16, FTW_DEPTH | FTW_PHYS);
}

// Whether name is "stem.%08x.extension" (a random number in lower-case hexadecimal);
// the stem goes to *stem.
inline bool IsRandomName(const std::string& name, const std::string& extension, std::string* stem = nullptr) {
  const std::string suffix = "." + extension;
  constexpr size_t kDigits = 8;
  if (name.size() < suffix.size() + kDigits + 2) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const size_t digits = name.size() - suffix.size() - kDigits;
  if (name[digits - 1] != '.') return false;
  for (size_t i = digits; i < digits + kDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  if (stem != nullptr) *stem = name.substr(0, digits - 1);
  return true;
}

inline std::string LastName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    CommitFaultLayer::Install();
    CommitFaultLayer::SkipDiskSyncs(true);
    gConflictManager.Reset();
    gInstallerState.Reset();
  }
  void TearDown() override {
    CommitFaultLayer::Clear();
    gConflictManager.Reset();
    gInstallerState.Reset();
  }

  // The path of a name in the test folder, with backslashes as the engine holds it.
  std::string P(const std::string& name) const { return ToInternalPath(dir_ / name); }
  std::string Slash(const std::string& name) const { return dir_ / name; }
  void MakeFile(const std::string& name, const std::string& content = "old") {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) MakeFolder(name.substr(0, slash));
    ASSERT_TRUE(TestFiles::Write(dir_ / name, content)) << name;
  }
  void MakeFolder(const std::string& name) { ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / name)) << name; }

  // The record of a path, which must be known.
  const ConflictManager::PassRecord& Record(u32 pass, const std::string& name) const {
    std::string key;
    EXPECT_EQ(MakePathKey(P(name).c_str(), "", key), PathKeyStatus::kValid);
    const auto& objects = gConflictManager.Objects();
    const auto found = objects.find(key);
    if (found == objects.end() || found->second.records.size() <= pass) {
      ADD_FAILURE() << "no record of pass " << pass << " for " << name;
      static const ConflictManager::PassRecord kNone;
      return kNone;
    }
    return found->second.records[pass];
  }
  u32 StateOf(u32 pass, const std::string& name) const { return Record(pass, name).state; }

  ConflictManager& cm_ = gConflictManager;
  TempDir dir_;
};
