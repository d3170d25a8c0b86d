// Writers of an archive against threads that open or change the same archive: run
// under ThreadSanitizer as well (make tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Support/TempDir.h"

namespace {

using namespace VrkWriterTest;

constexpr int kFiles = 60;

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

}  // namespace
