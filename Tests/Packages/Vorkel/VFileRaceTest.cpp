// Threaded cases of the registry: run under ThreadSanitizer as well (make tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkTestImage.h"
#include "Support/RecordingIOUnit.h"

namespace {

Archive* ArchiveOf(VFileArchiveHandle handle) { return reinterpret_cast<Archive*>(handle); }

VFileArchiveHandle OpenSmall(i32 priority) {
  std::vector<u8> image;
  VrkTest::PutSmallArchive(image, 0);
  RecordingIOUnit* unit = RecordingIOUnit::Create(image);
  VFileArchiveHandle handle = nullptr;
  VFileOpenArchiveIOUnit(unit, "race.vrk", priority, 0, &handle);
  IOUnit::Release(unit);
  return handle;
}

std::atomic<int> hookRuns{0};
bool CountingHook(Archive* archive) {
  // The hook may still validate its own archive.
  Archive* self = ArchiveManager::Get().Validate(archive->Handle(), true);
  const bool ok = self == archive && self->Release();
  hookRuns.fetch_add(1);
  return ok;
}

// One thread lets go of the last reference (an open file closing) while another keeps
// validating the handle: the archive is closed exactly once and never handed out after.
TEST(VFileRace, LastReleaseAgainstValidation) {
  hookRuns = 0;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    VFileArchiveHandle handle = OpenSmall(0);
    ASSERT_NE(handle, nullptr);
    Archive* archive = ArchiveOf(handle);
    archive->closeHook = CountingHook;
    Archive* file = ArchiveManager::Get().Validate(handle, true);
    ASSERT_TRUE(VFileCloseArchive(handle));

    std::atomic<bool> go{false};
    std::thread validator([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < 50; ++i) {
        Archive* held = ArchiveManager::Get().Validate(handle, true);
        if (held == nullptr) break;
        held->Release();
      }
    });
    go = true;
    file->Release();
    validator.join();
    EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);
  }
  EXPECT_EQ(hookRuns.load(), kRounds);
}

TEST(VFileRace, TwoClosesOfOneHandle) {
  for (int round = 0; round < 200; ++round) {
    VFileArchiveHandle handle = OpenSmall(0);
    ASSERT_NE(handle, nullptr);
    // An open file keeps the archive alive, so both closes meet a live archive.
    Archive* file = ArchiveManager::Get().Validate(handle, true);
    std::atomic<int> succeeded{0};
    std::thread a([&] { succeeded += VFileCloseArchive(handle) ? 1 : 0; });
    std::thread b([&] { succeeded += VFileCloseArchive(handle) ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(file->handles.load(), 0);
    file->Release();
    EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);
  }
}

// A lookup over all archives holds the registry mutex only; tables that another thread
// replaces meanwhile must never be seen half-way.
TEST(VFileRace, LookupsAgainstTableReplacement) {
  VFileArchiveHandle first = OpenSmall(1);
  VFileArchiveHandle second = OpenSmall(0);
  ASSERT_TRUE(first && second);
  std::atomic<bool> stop{false};
  std::atomic<bool> looking{false};
  std::thread replacer([&] {
    // Start replacing only once lookups are under way, so the two always overlap.
    while (!looking.load()) std::this_thread::yield();
    for (u32 i = 0; i < 300; ++i) {
      ArchiveLock archive(second);
      archive->ResetTables(i % 2 == 0 ? 16 : 4096);
    }
    stop = true;
  });
  u64 seen = 0;
  do {
    ArchiveManager& manager = ArchiveManager::Get();
    MutexLock lock(&manager.RegistryMutex());
    for (Archive* archive : manager.Registry()) {
      archive->LoadTables();
      for (const VRKHashEntry& entry : archive->hashEntries) seen += entry.blockIndex == Vrk::kHashEntryFree;
    }
    looking = true;
  } while (!stop.load());
  replacer.join();
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(VFileCloseArchive(first));
  EXPECT_TRUE(VFileCloseArchive(second));
}

// Archives opened and closed from many threads keep the registry consistent.
TEST(VFileRace, ConcurrentOpensAndCloses) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        VFileArchiveHandle handle = OpenSmall(t);
        if (handle == nullptr || !VFileCloseArchive(handle)) failures++;
        VFileGetNextArchive(nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);
}

}  // namespace
