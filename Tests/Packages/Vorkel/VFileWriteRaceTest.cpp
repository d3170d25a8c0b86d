// Writers of an archive against threads that open or change the same archive: run
// under ThreadSanitizer as well (make tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Support/TempDir.h"

namespace {

using namespace VrkWriterTest;

constexpr int kFiles = 60;
// Small enough that a few creates fill it.
constexpr u32 kSmallTable = 8;

std::string NameOf(int i) { return "race\\file" + std::to_string(i) + ".txt"; }

// Each writer step makes file i and changes its record while another thread keeps
// opening that file; every record change must keep to the tables' locking rule.
struct RecordChange {
  const char* what;
  std::function<bool(VFileArchiveHandle, const std::string&)> write;
};

bool WriteCompressed(VFileArchiveHandle archive, const std::string& name) {
  // Sectored and compressed: the stored size, the CRC and the MD5 arrive after the last sector.
  return WriteFile(archive, name.c_str(), Text(20000), VFILE_BLOCK_COMPRESSED, 4096);
}

bool WriteTimed(VFileArchiveHandle archive, const std::string& name) {
  VFileFileHandle file = nullptr;
  if (!VFileCreateFile(archive, name.c_str(), 3, 0, &file)) return false;
  const bool ok = IOUnit::Append(file, "abc", 3) && VFileSetFileTime(file, 1234);
  return IOUnit::Release(file) && ok;
}

bool WriteMarker(VFileArchiveHandle archive, const std::string& name) {
  return VFileCreateDeleteMarker(archive, name.c_str());
}

TEST(VFileWriteRace, RecordChangesAgainstOpens) {
  const RecordChange changes[] = {
      {"compressed file finished", WriteCompressed},
      {"file time set", WriteTimed},
      {"delete marker made", WriteMarker},
  };
  for (const RecordChange& change : changes) {
    SCOPED_TRACE(change.what);
    TempDir dir;
    VFileArchiveHandle archive = CreateOnDisk(dir / "race.vrk");
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(VFileSetChecksumFlags(archive, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5));
    std::atomic<int> current{-1};
    std::atomic<bool> done{false};
    std::thread opener([&] {
      while (!done.load()) {
        const int i = current.load();
        if (i < 0) continue;
        VFileFileHandle file = nullptr;
        if (VFileOpenFileEx(archive, NameOf(i).c_str(), 0, &file) != 0) IOUnit::Release(file);
      }
    });
    int written = 0;
    for (int i = 0; i < kFiles; ++i) {
      current = i;
      written += change.write(archive, NameOf(i)) ? 1 : 0;
    }
    done = true;
    opener.join();
    EXPECT_EQ(written, kFiles);
    EXPECT_TRUE(VFileCloseArchive(archive));
  }
}

// Holds the archive's mutex until another thread has found its file and waits for the
// same mutex to delete it, then changes the tables under it.
class DeleteInterleaving {
 public:
  explicit DeleteInterleaving(VFileArchiveHandle archive) : archive_(archive) {}

  // Runs VFileDeleteFile(victim) on a second thread and change while it waits; the
  // delete's result.
  u32 DeleteWhile(const char* victim, const std::function<void()>& change) {
    Archive* archive = ArchiveOf(archive_);
    std::optional<ArchiveLock> held(std::in_place, archive_);
    const i32 idle = archive->references.load();
    std::atomic<u32> result{~0u};
    std::thread deleter([&] { result = VFileDeleteFile(archive_, victim, 0); });
    // The lookup's reference and the lock's reference: the deleter waits at the mutex.
    while (archive->references.load() < idle + 2) std::this_thread::yield();
    change();
    held.reset();
    deleter.join();
    return result.load();
  }

 private:
  VFileArchiveHandle archive_;
};

// The first name after base whose home slot in a table of size entries is slot.
std::string NameAtSlot(const std::string& base, u32 slot, u32 size) {
  for (int i = 0;; ++i) {
    const std::string name = base + std::to_string(i);
    if ((Vrk::HashName(name.c_str(), Vrk::kHashIndex) & (size - 1)) == slot) return name;
  }
}

u32 SlotOf(VFileArchiveHandle handle, const std::string& name) {
  Archive* archive = ArchiveOf(handle);
  MutexLock lock(&archive->mutex);
  return static_cast<u32>(Vrk::FindHashEntry(archive, name.c_str(), true, nullptr));
}

TEST(VFileWriteRace, DeleteRemovesTheFileItFound) {
  const struct {
    const char* what;
    // Changes the tables between the delete's lookup and its removal; the names that
    // must be found afterwards and those that must not.
    std::function<void(VFileArchiveHandle, std::vector<std::string>*, std::vector<std::string>*)> change;
  } cases[] = {
      {"another delete and a create reuse the slot",
       [](VFileArchiveHandle archive, std::vector<std::string>* present, std::vector<std::string>* gone) {
         const u32 slot = SlotOf(archive, "victim");
         ASSERT_EQ(VFileDeleteFile(archive, "victim", 0), 1u);
         const std::string other = NameAtSlot("other", slot, kSmallTable);
         ASSERT_TRUE(WriteFile(archive, other.c_str(), Text(10), 0));
         ASSERT_EQ(SlotOf(archive, other), slot);
         present->push_back(other);
         gone->push_back("victim");
       }},
      {"creates grow the table",
       [](VFileArchiveHandle archive, std::vector<std::string>* present, std::vector<std::string>* gone) {
         for (u32 i = 0; i < kSmallTable; ++i) {
           const std::string name = "grown" + std::to_string(i);
           ASSERT_TRUE(WriteFile(archive, name.c_str(), Text(10), 0));
           present->push_back(name);
         }
         ASSERT_GT(ArchiveOf(archive)->hashEntries.size(), kSmallTable);
         gone->push_back("victim");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingIOUnit* unit = nullptr;
    VFileArchiveHandle archive = CreateInMemory(&unit);
    ASSERT_NE(archive, nullptr);
    {
      ArchiveLock lock(archive);
      lock->ResetTables(kSmallTable);
    }
    ASSERT_TRUE(WriteFile(archive, "victim", Text(10), 0));
    ASSERT_TRUE(WriteFile(archive, "neighbour", Text(10), 0));
    std::vector<std::string> present{"neighbour"};
    std::vector<std::string> gone;
    const u32 deleted = DeleteInterleaving(archive).DeleteWhile("victim", [&] { c.change(archive, &present, &gone); });
    // Whether the delete still saw its file or not, it never takes another one.
    EXPECT_NE(deleted, ~0u);
    for (const std::string& name : present) {
      EXPECT_EQ(VFileFindFile(archive, name.c_str(), 0, nullptr), VFILE_FOUND_IN_ARCHIVE) << name;
    }
    for (const std::string& name : gone) {
      EXPECT_EQ(VFileFindFile(archive, name.c_str(), 0, nullptr), VFILE_FOUND_NONE) << name;
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
}

}  // namespace
