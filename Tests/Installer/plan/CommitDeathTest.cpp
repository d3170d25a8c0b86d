// Death at every step: a child process runs the install of CommitScenario (placeholders,
// writing, commit) and ends itself at its k-th change of the disk, for every k from the
// first placeholder to the last deletion. After each death the tree must hold every
// original file with its old bytes, at its name or beside it under its Trash name, or its
// complete new version; no final name may hold a partial file; nothing outside the
// install may change.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "base/InstallerStringsTesting.h"
#include "CommitScenario.h"
#include "PlanTesting.h"

namespace {

using CommitScenario::Picture;

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string Joined(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path that a path under a Trash name had before it was moved aside; "" for none.
std::string OriginalOf(const std::string& path) {
  std::vector<std::string> components = Components(path);
  for (std::string& component : components) {
    std::string stem;
    if (!IsRandomName(component, "Trash", &stem) && EndsWith(component, ".Trash")) {
      stem = component.substr(0, component.size() - std::string(".Trash").size());
    }
    if (!stem.empty()) {
      component = stem;
      return Joined(components);
    }
  }
  return "";
}

bool UnderWorkingName(const std::string& path, const Picture& before) {
  const std::vector<std::string> components = Components(path);
  std::string prefix;
  for (const std::string& component : components) {
    prefix += "/" + component;
    // A stranger's file that happens to end in ".temp" is no working name.
    if (EndsWith(component, ".temp") && before.count(prefix) == 0) return true;
  }
  return false;
}

// Where an original of the tree is after a death: 'O' at its name with its old bytes, 'T'
// moved aside with them, 'N' replaced by its new version, 'G' gone (only once every new
// object is in place). 0 when it is lost.
char PlaceOfOriginal(const std::string& path, const std::string& old, const Picture& now, const Picture& installed,
                     bool everythingInPlace) {
  const auto at = now.find(path);
  if (at != now.end() && at->second == old) return 'O';
  for (const auto& [other, content] : now) {
    if (content == old && OriginalOf(other) == path) return 'T';
  }
  const auto final = installed.find(path);
  if (final != installed.end() && at != now.end() && at->second == final->second) return 'N';
  if (final == installed.end() && everythingInPlace) return 'G';
  return 0;
}

class CommitDeathTest : public PlanTest {
 protected:
  TempDir outside_;
};

TEST_F(CommitDeathTest, EveryOriginalSurvivesADeathAtAnyChangeOfTheDisk) {
  ASSERT_TRUE(outside_.Valid());
  const Picture installed = CommitScenario::Installed();
  // Every complete version of a file that some pass writes, the final one and those that a
  // later pass replaces or deletes again.
  std::set<std::pair<std::string, std::string>> complete(installed.begin(), installed.end());
  for (const CommitScenario::Write& write : CommitScenario::Writes()) {
    complete.insert({std::string("/") + write.name, std::string("F:") + write.content});
  }
  std::set<std::string> states;
  u32 killPoints = 0;
  for (u32 k = 1;; ++k) {
    SCOPED_TRACE("death at change " + std::to_string(k));
    cm_.Reset();
    EmptyFolder(dir_.Path());
    EmptyFolder(outside_.Path());
    CommitScenario::Build(dir_, outside_);
    const Picture before = CommitScenario::Snapshot(dir_.Path());
    const Picture outsideBefore = CommitScenario::Snapshot(outside_.Path());
    SeedRandom32ForTesting(99);
    ASSERT_FALSE(CommitScenario::Plan(cm_, dir_).IsError());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CommitFaultLayer::Clear();
      CommitFaultLayer::SkipDiskSyncs(true);
      CommitFaultLayer::EndProcessAtChange(k);
      std::vector<Result> results;
      const bool done = cm_.CreateAllObjects(results) && CommitScenario::FillPlaceholders(cm_, dir_) &&
                        cm_.ResolveConflicts(results) && results.empty();
      _exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const Picture now = CommitScenario::Snapshot(dir_.Path());
    EXPECT_EQ(CommitScenario::Snapshot(outside_.Path()), outsideBefore);
    if (WEXITSTATUS(status) == 0) {
      // k is past the last change: the install ran to its end.
      EXPECT_EQ(now, installed);
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), CommitFaultLayer::kEndedStatus);
    ++killPoints;

    bool everythingInPlace = true;
    for (const auto& [path, content] : installed) {
      const auto at = now.find(path);
      everythingInPlace = everythingInPlace && at != now.end() && at->second == content;
    }
    std::string state;
    for (const auto& [path, old] : before) {
      if (old == "D") continue;
      const char place = PlaceOfOriginal(path, old, now, installed, everythingInPlace);
      EXPECT_NE(place, 0) << path << " is lost";
      state += place;
    }
    for (const auto& [path, content] : now) {
      if (content == "D") continue;
      const auto old = before.find(path);
      if ((old != before.end() && old->second == content) || complete.count({path, content}) == 1) continue;
      if (UnderWorkingName(path, before)) continue;  // a placeholder, complete or not
      const std::string original = OriginalOf(path);
      EXPECT_TRUE(!original.empty() && before.count(original) == 1 && before.at(original) == content)
          << path << " holds \"" << content << "\"";
    }
    // What the new objects are: at their names, or not yet.
    for (const auto& [path, content] : installed) {
      if (before.count(path) == 0 || before.at(path) != content) {
        const auto at = now.find(path);
        state += at != now.end() && at->second == content ? 'n' : '-';
      }
    }
    states.insert(state);
  }
  EXPECT_GT(killPoints, 100u);
  std::printf("[ kill points: %u; distinct states of the tree seen after a death: %zu ]\n", killPoints, states.size());
}

}  // namespace
