// What the tests of the install road share: a game tree to install into, an installer
// folder beside it (the script, the internal archive, the data archives), the scripted
// front end, and the main thread's loop played until the road has finished.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Installer/plan/CommitScenario.h"
#include "Support/GameTree.h"
#include "Support/MainThreadPump.h"
#include "app/FrontEnd.h"
#include "app/ScriptedFrontEnd.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "engine/InstallRoad.h"
#include "phases/Conditions.h"
#include "phases/InstallerEngine.h"
#include "System/File/File.h"
#include "System/Process/MainThreadQueue.h"
#include "tables/TemporaryDataFolder.h"

namespace RoadTesting {

using CommitScenario::Picture;
using CommitScenario::Snapshot;

// Incompressible bytes, so that archives hold real data and outputs take several writes.
inline std::string Noise(size_t size, u32 seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return bytes;
}

// What the message windows showed: the headline, the buttons, and the list.
struct Message {
  std::string headline;
  std::string button1;
  std::string button2;  // "" for a window with one button
  std::vector<Result> results;
};

inline bool Lists(const Message& message, int severity, const std::string& text) {
  for (const Result& result : message.results)
    if (result.severity == severity && result.message == text) return true;
  return false;
}

inline bool ListsContaining(const Message& message, int severity, const std::string& part) {
  for (const Result& result : message.results)
    if (result.severity == severity && result.message.find(part) != std::string::npos) return true;
  return false;
}

// The temporary data folder that the road makes lives as long as the test program.
class TemporaryDataCleanUp : public ::testing::Environment {
 public:
  void TearDown() override {
    const TemporaryDataFolder& folder = GetTemporaryDataFolder();
    if (folder.created) File::RemoveDirectoryTree(ToPosixPath(folder.path).c_str(), 0);
  }
};
inline ::testing::Environment* const gTemporaryDataCleanUp =
    ::testing::AddGlobalTestEnvironment(new TemporaryDataCleanUp);

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.Valid() && installer.Valid());
    // The installer's own archive, with the page the progress window shows. The road
    // extracts the page once per process; it stays in the temporary data folder.
    ASSERT_TRUE(installer.AddArchive("internal.vrk", {{"InstallCD\\Notes\\Notes.html", "<p>What's new</p>"}}));
    gScriptSymbols.AddSymbol("InternalArchive", installer.Path("internal.vrk").c_str());
    gInstallerFolder = installer.Path() + "/";
    gBootstrapPath = installer.InstallPath();
    SetInstallDestination(game.InstallPath().c_str());
    UseFrontEnd(std::make_unique<ScriptedFrontEnd>());
    InstallRoad::SetQuitHandler(OnQuit);
    quits = 0;
  }

  void TearDown() override {
    SetFrontEnd(nullptr);
    InstallRoad::SetQuitHandler(nullptr);
    InstallRoad::SetScriptPath("");
    gScriptSymbols.Clear();
    SetInstallDestination("");
    gInstallerFolder.clear();
    gBootstrapPath.clear();
    gConditions.ClearInstallConditions();
  }

  // Before Run, for a test whose front end does more than play back answers.
  void UseFrontEnd(std::unique_ptr<ScriptedFrontEnd> frontEnd) {
    SetFrontEnd(nullptr);
    frontEnd_ = std::move(frontEnd);
    SetFrontEnd(frontEnd_.get());
  }
  ScriptedFrontEnd& frontEnd() { return *frontEnd_; }

  // Writes the script into the installer folder and starts the road with it; the road
  // runs until it needs the main thread's loop.
  void StartRoad(const std::string& script) {
    ASSERT_TRUE(installer.AddFile("script.xml", script));
    InstallRoad::SetScriptPath(installer.Path("script.xml"));
    InstallRoad::Start("");
  }
  // Plays the main thread until the road has quit; false when it did not in time.
  bool FinishRoad() {
    const bool quit = PumpMainThreadUntil([] { return quits.load() > 0; }, std::chrono::seconds(60));
    MainThreadQueue::Drain();
    return quit && quits.load() == 1;
  }
  bool RunRoad(const std::string& script) {
    StartRoad(script);
    return FinishRoad();
  }

  std::vector<Message> Messages() const {
    std::vector<Message> messages;
    for (const ScriptedFrontEnd::Call& call : frontEnd_->Calls()) {
      if (call.kind != ScriptedFrontEnd::Kind::kMessageWindow) continue;
      messages.push_back(Message{call.arguments[0].value_or(""), call.arguments[1].value_or(""),
                                 call.arguments[2].value_or(""), call.results});
    }
    return messages;
  }
  size_t CallsOf(ScriptedFrontEnd::Kind kind) const {
    size_t count = 0;
    for (const ScriptedFrontEnd::Call& call : frontEnd_->Calls()) count += call.kind == kind ? 1 : 0;
    return count;
  }

  static inline std::atomic<int> quits{0};
  static void OnQuit() { ++quits; }

  GameTree game;
  GameTree installer;

 private:
  std::unique_ptr<ScriptedFrontEnd> frontEnd_;
};

}  // namespace RoadTesting
