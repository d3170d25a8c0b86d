/*
 * Runs a delete or a move through one retry loop, bounded by attempts and by elapsed time. The
 * public functions reject unusable paths, then give Retry the action, its log wording and their
 * own cached time limit. Time and waiting go through gClock, so SetRetryClock affects both
 * operations.
 */
#include "plan/Retries.h"

#include <optional>
#include <string>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "plan/NoFollow.h"
#include "System/File/File.h"
#include "System/File/FileCommit.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace {

constexpr u32 kMaxAttempts = 50;
constexpr u32 kWaitStepMs = 100;
constexpr double kLimitMsPerByte = 0.00006;
constexpr u32 kMinLimitMs = 5000;
constexpr u32 kMaxLimitMs = 300000;

void RealSleep(u32 milliseconds) { Thread::Sleep(milliseconds); }

constexpr RetryClock kRealClock{Time::GetMilliseconds, RealSleep};
const RetryClock* gClock = &kRealClock;

// Empty means not yet computed; deleting and moving keep separate limits, each fixed by the bytes
// written at its first use.
std::optional<u32> gDeleteLimitMs;
std::optional<u32> gMoveLimitMs;

u32 LimitFor(std::optional<u32>& limit) {
  if (!limit) {
    // 100,000,000 bytes give 6000 ms; 50,000,000 would give 3000 and are raised to 5000, and
    // anything above 5,000,000,000 is held at 300000.
    const double scaled = static_cast<double>(gInstallerState.bytesWritten) * kLimitMsPerByte;
    limit = scaled < kMinLimitMs ? kMinLimitMs : scaled > kMaxLimitMs ? kMaxLimitMs : static_cast<u32>(scaled);
  }
  return *limit;
}

// Tries once, then again after each wait while attempts and time are left; retrying and
// failed name the operation in the log lines ("deleting x", "delete x").
template <typename Attempt>
bool Retry(std::optional<u32>& limit, Attempt attempt, const std::string& retrying, const std::string& failed) {
  const u32 limitMs = LimitFor(limit);
  const u32 start = gClock->milliseconds();
  if (attempt()) return true;
  u32 attempts = 1;
  // The unsigned difference stays right even if the millisecond counter wraps once between the
  // readings.
  u32 elapsed = gClock->milliseconds() - start;
  // Time is checked before a wait, not during it, so the last wait and attempt may run past the
  // limit.
  while (attempts < kMaxAttempts && elapsed <= limitMs) {
    gInstallLog.AddLine(FormatFull("Error %s.  Will retry.  (%u attempt(s) in %ums)", retrying.c_str(), attempts, elapsed));
    // Waits go 100, 200, up to 4900 ms: 49 waits between 50 attempts, 122.5 s in total at most.
    gClock->sleep(kWaitStepMs * attempts);
    if (attempt()) return true;
    ++attempts;
    elapsed = gClock->milliseconds() - start;
  }
  gInstallLog.AddLine(FormatFull("Failed to %s.  (%u attempt(s) in %ums)", failed.c_str(), attempts, elapsed));
  return false;
}

}  // namespace

void SetRetryClock(const RetryClock* clock) { gClock = clock != nullptr ? clock : &kRealClock; }

void ResetRetryLimits() {
  gDeleteLimitMs.reset();
  gMoveLimitMs.reset();
}

bool DeleteWithRetries(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // The type is read once, before the loop, and decides which call every attempt makes.
  const u32 type = GetEntryType(path);
  if (type == File::kTypeMissing) return false;
  const std::string shown = ToPosixPath(path);
  const bool folder = type == File::kTypeDirectory;
  return Retry(
      gDeleteLimitMs, [&] { return folder ? File::RemoveDirectory(path) : File::Delete(path); },
      "deleting " + shown, "delete " + shown);
}

bool MoveWithRetries(const char* source, const char* destination) {
  if (source == nullptr || source[0] == '\0' || destination == nullptr || destination[0] == '\0') return false;
  // Links aren't followed here, so one whose target is gone still counts as present and can be
  // moved.
  if (!EntryExists(source)) return false;
  const std::string shown = ToPosixPath(source) + " to " + ToPosixPath(destination);
  return Retry(
      gMoveLimitMs, [&] { return File::MoveExactly(source, destination); }, "moving " + shown, "move " + shown);
}
