// The progress bar as the shell sees it: which values the tracker posts for nested ranges
// and reported fractions, and how the engine thread's requests reach the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/MainThreadPump.h"
#include "app/FrontEnd.h"
#include "app/ScriptedFrontEnd.h"
#include "phases/ProgressTracker.h"
#include "phases/ProgressWindow.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Kind = ScriptedFrontEnd::Kind;
using Arguments = std::vector<std::optional<std::string>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThreadQueue::Drain();
    SetFrontEnd(&frontEnd_);
    gProgressTracker.Reset();
  }
  void TearDown() override {
    MainThreadQueue::Drain();
    SetFrontEnd(nullptr);
    gProgressTracker.Reset();
  }

  // The bar values that reached the window, as the front end printed them ("%g").
  std::vector<std::string> PostedBarValues() {
    MainThreadQueue::Drain();
    std::vector<std::string> values;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) {
      if (call.kind == Kind::kProgressUpdateBar) values.push_back(call.arguments.at(0).value_or("(null)"));
    }
    frontEnd_.ClearCalls();
    return values;
  }

  ScriptedFrontEnd frontEnd_;
};

struct Step {
  enum Action { kSet, kPush, kPop } action;
  float first = 0.0f;   // the fraction, or the range's start
  float second = 0.0f;  // the range's size
};

Step Set(float fraction) { return {Step::kSet, fraction}; }
Step Push(float start, float size) { return {Step::kPush, start, size}; }
Step Pop() { return {Step::kPop}; }

TEST_F(ProgressTest, PostsOnlyWhenTheBarMovedByAThousandth) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {"below a thousandth", {Set(0.0005f)}, {}},
      {"exactly a thousandth, posted a thousandth ahead", {Set(0.001f)}, {"0.002"}},
      {"capped at the full bar", {Set(0.9995f)}, {"1"}},
      {"a pushed range posts its start", {Push(0.98f, 0.01f), Set(0.5f)}, {"0.981", "0.986"}},
      {"going back posts nothing", {Set(0.5f), Set(0.3f), Set(0.5005f)}, {"0.501"}},
      // The step is measured from the last position, not from the value posted for it.
      {"measured from the position", {Set(0.5f), Set(0.5009f), Set(0.5011f)}, {"0.501", "0.5021"}},
      {"nested ranges",
       {Push(0.01f, 0.97f), Push(0.5f, 0.5f), Set(1.0f), Pop(), Pop(), Set(1.0f)},
       {"0.011", "0.496", "0.981", "1"}},
      {"the bottom range is never popped", {Pop(), Pop(), Set(0.25f)}, {"0.251"}},
  };
  for (const Case& c : cases) {
    gProgressTracker.Reset();
    for (const Step& step : c.steps) {
      if (step.action == Step::kSet) gProgressTracker.SetProgress(step.first);
      if (step.action == Step::kPush) gProgressTracker.PushRange(step.first, step.second);
      if (step.action == Step::kPop) gProgressTracker.PopRange();
    }
    EXPECT_EQ(PostedBarValues(), c.posted) << c.name;
  }
}

TEST_F(ProgressTest, ResetForgetsTheLastPositionAndTheRanges) {
  gProgressTracker.PushRange(0.5f, 0.5f);
  gProgressTracker.SetProgress(0.9f);
  gProgressTracker.Reset();
  gProgressTracker.SetProgress(0.001f);
  EXPECT_EQ(PostedBarValues(), (std::vector<std::string>{"0.501", "0.951", "0.002"}));
}

// Operations whose weights add up to zero come out of the normalisation as NaN or infinite
// weights; the bar must still only see values from 0 to 1, and later operations still move it.
TEST_F(ProgressTest, RangesWithoutAFiniteWidthNeverPutNaNOnTheBar) {
  gProgressTracker.PushRange(0.01f, 0.97f);  // the execute phase
  const float badWeights[][2] = {{0.0f, kNaN}, {kNaN, kNaN}, {kInfinity, kInfinity}, {-kInfinity, kInfinity}};
  for (const auto& weight : badWeights) {
    ProgressRange operation(weight[0], weight[1]);
    gProgressTracker.SetProgress(0.5f);
    gProgressTracker.SetProgress(1.0f);
  }
  gProgressTracker.SetProgress(kNaN);
  gProgressTracker.SetProgress(kInfinity);
  gProgressTracker.SetProgress(0.5f);
  EXPECT_EQ(PostedBarValues(), (std::vector<std::string>{"0.011", "0.496"}));
}

TEST_F(ProgressTest, RangeObjectsPopWhenTheyEndAndBeginSiblings) {
  {
    ProgressRange range(0.2f, 0.5f);
    // Nested in the first range this would start at 0.5; as its sibling it starts at 0.6.
    range.Begin(0.6f, 0.2f);
    gProgressTracker.SetProgress(1.0f);
  }
  // Back on the whole bar: 0.9 of it, where the popped range would have mapped to 0.78.
  gProgressTracker.SetProgress(0.9f);
  ProgressRange outer(0.9f, 0.1f);
  {
    // Ending twice must not take the enclosing range with it.
    ProgressRange inner(0.0f, 0.5f);
    inner.End();
    inner.End();
  }
  gProgressTracker.SetProgress(0.5f);
  EXPECT_EQ(PostedBarValues(), (std::vector<std::string>{"0.201", "0.601", "0.801", "0.901", "0.951"}));
}

template <typename Work>
void OnEngineThread(Work work) {
  EXPECT_TRUE(RunOnEngineThread(work));
}

TEST_F(ProgressTest, EngineThreadRequestsReachTheWindowOnTheMainThreadInOrder) {
  OnEngineThread([] {
    {
      // The text is gone before the main thread gets to it.
      std::string text = "Installing Data\\patch.VRK";
      SetStatusText(text);
      text.assign(text.size(), '#');
    }
    ShowProgressSheet("/tmp/data/Notes/progress.html");
    PostProgressValue(0.25f);
    DisableStopButton();
    ShowProgressSheet(nullptr);
    HideProgressSheet();
  });
  const auto calls = frontEnd_.Calls();
  ASSERT_EQ(calls.size(), 6u);
  const Kind kinds[] = {Kind::kProgressSetMessage, Kind::kProgressShow,        Kind::kProgressUpdateBar,
                        Kind::kProgressDisableStop, Kind::kProgressShow,       Kind::kProgressHide};
  const Arguments arguments[] = {{"Installing Data\\patch.VRK"}, {"/tmp/data/Notes/progress.html"}, {"0.25"}, {}, {""},
                                 {}};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, kinds[i]) << i;
    EXPECT_EQ(calls[i].arguments, arguments[i]) << i;
    EXPECT_TRUE(calls[i].onMainThread) << i;
  }
}

TEST_F(ProgressTest, WaitForOKReturnsOnlyAfterThePress) {
  frontEnd_.HoldOK(true);
  std::atomic<bool> returned{false};
  std::thread engine([&] {
    WaitForOK();
    returned = true;
  });
  const auto okShown = [&] {
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls())
      if (call.kind == Kind::kProgressWaitForOK) return true;
    return false;
  };
  EXPECT_TRUE(PumpMainThreadUntil(okShown));
  // Shown but not pressed: the engine thread must still be waiting.
  PumpMainThreadUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);
  frontEnd_.PressOK();
  EXPECT_TRUE(PumpMainThreadUntil([&] { return returned.load(); }));
  engine.join();
}

}  // namespace
