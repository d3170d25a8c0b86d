// Helpers of the tests of the installer's table and file layer: a private temporary-items
// folder for the whole program (the temporary data folder is made once per process and
// must not land in the user's real one), archives written with the library's own writer,
// and Ogg files made with sox and oggenc.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"

namespace TablesTesting {

// Points XDG_RUNTIME_DIR at a fresh folder of this program's own for all its tests, and
// removes it with everything in it at the end. The folder is 0700 and ours, as the
// private folder must be.
class PrivateRootEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    ASSERT_TRUE(root_->Valid());
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->Set("XDG_RUNTIME_DIR", root_->Path());
  }
  void TearDown() override {
    environment_.reset();
    root_.reset();
  }
  static const std::string& Root() { return Instance()->root_->Path(); }
  static PrivateRootEnvironment* Instance() {
    static PrivateRootEnvironment* const environment = [] {
      auto* made = new PrivateRootEnvironment;
      testing::AddGlobalTestEnvironment(made);  // gtest owns it
      return made;
    }();
    return environment;
  }

 private:
  std::unique_ptr<TempDir> root_;
  std::unique_ptr<ScopedEnvironment> environment_;
};

// A program that includes this header registers the environment before main runs.
inline PrivateRootEnvironment* const kPrivateRoot = PrivateRootEnvironment::Instance();

struct ArchiveEntry {
  std::string name;
  std::string content;
};

// A packed archive on disk, written by the library's writer and closed again.
inline std::string MakeArchive(const TempDir& dir, const char* fileName, const std::vector<ArchiveEntry>& entries) {
  const std::string path = dir / fileName;
  VFileArchiveHandle archive = VrkWriterTest::CreateOnDisk(path);
  EXPECT_NE(archive, nullptr) << path;
  if (archive == nullptr) return path;
  for (const ArchiveEntry& entry : entries) {
    const std::vector<u8> bytes(entry.content.begin(), entry.content.end());
    EXPECT_TRUE(VrkWriterTest::WriteFile(archive, entry.name.c_str(), bytes, VFILE_BLOCK_COMPRESSED)) << entry.name;
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
  return path;
}

// The exit status of a shell command, its output in *output.
inline int Run(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) *output += line;
  const int raw = pclose(pipe);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A short Ogg Vorbis sound (a sine of the given length in seconds), made in dir.
inline std::string MakeOgg(const TempDir& dir, const char* name, const char* seconds) {
  const std::string wav = dir / (std::string(name) + ".wav");
  const std::string ogg = dir / (std::string(name) + ".ogg");
  std::string output;
  EXPECT_EQ(Run("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth " + seconds + " sine 440", &output), 0)
      << output << "(sox is the Debian package sox)";
  EXPECT_EQ(Run("oggenc -Q -o '" + ogg + "' '" + wav + "'", &output), 0)
      << output << "(oggenc is the Debian package vorbis-tools)";
  return TestFiles::Read(ogg);
}

}  // namespace TablesTesting
