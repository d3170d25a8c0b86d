// Helpers of the archive writer's tests: archives in memory and on disk, files written
// in pieces, read back through the reader, and the independent archive checker.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Support/RecordingIOUnit.h"

namespace VrkWriterTest {

inline Archive* ArchiveOf(VFileArchiveHandle handle) { return reinterpret_cast<Archive*>(handle); }

// Bytes that zlib shrinks a lot, and bytes that nothing shrinks.
inline std::vector<u8> Text(u32 size, u32 seed = 1) {
  std::vector<u8> data(size);
  for (u32 i = 0; i < size; ++i) data[i] = static_cast<u8>("archive sectors "[(i + seed) % 16]);
  return data;
}
inline std::vector<u8> Noise(u32 size, u32 seed = 1) {
  std::vector<u8> data(size);
  u32 x = 0x9E3779B9u ^ seed;
  for (u32 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<u8>(x >> 24);
  }
  return data;
}
inline std::vector<u8> Concat(std::vector<std::vector<u8>> parts) {
  std::vector<u8> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A new archive in a memory unit that the caller keeps (one reference) after the close.
inline VFileArchiveHandle CreateInMemory(RecordingIOUnit** unit, u32 userDataSize = 0) {
  *unit = RecordingIOUnit::Create();
  VFileArchiveHandle handle = nullptr;
  if (!VFileCreateArchiveIOUnit(*unit, "memory.vrk", 0, userDataSize, &handle)) return nullptr;
  return handle;
}

inline VFileArchiveHandle Reopen(RecordingIOUnit* unit, u32 openFlags = VFILE_OPEN_WRITABLE) {
  VFileArchiveHandle handle = nullptr;
  if (!VFileOpenArchiveIOUnit(unit, "memory.vrk", 0, openFlags, &handle)) return nullptr;
  return handle;
}

inline VFileArchiveHandle CreateOnDisk(const std::string& path) {
  IOUnit* unit = IOFileUnit::Create(nullptr, path.c_str(), 0x407);
  if (unit == nullptr) return nullptr;
  VFileArchiveHandle handle = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, path.c_str(), 0, 0, &handle);
  IOUnit::Release(unit);
  return created ? handle : nullptr;
}

// Creates the file and writes it in pieces of chunk bytes (all at once for 0); whether
// every step and the release succeeded.
inline bool WriteFile(VFileArchiveHandle archive, const char* name, const std::vector<u8>& data, u32 flags,
                      u32 chunk = 0) {
  VFileFileHandle file = nullptr;
  if (!VFileCreateFile(archive, name, static_cast<u32>(data.size()), flags, &file)) return false;
  bool ok = true;
  const u32 step = chunk == 0 ? static_cast<u32>(data.size()) : chunk;
  for (u32 done = 0; ok && done < data.size(); done += step) {
    const u32 count = std::min<u32>(step, static_cast<u32>(data.size()) - done);
    ok = IOUnit::Append(file, data.data() + done, count);
  }
  return IOUnit::Release(file) && ok;
}

// The file's content through the reader; false when it cannot be read.
inline bool LoadFile(VFileArchiveHandle archive, const char* name, std::vector<u8>* out) {
  void* buffer = nullptr;
  u32 size = 0;
  if (!VFileLoadFile(archive, name, &buffer, &size, 0, 0)) return false;
  out->assign(static_cast<u8*>(buffer), static_cast<u8*>(buffer) + size);
  std::free(buffer);
  return true;
}

// Runs the independent checker; its output, and its exit status in status.
inline std::string RunChecker(const std::string& archivePath, const std::string& expectDir, int* status) {
  std::string command = std::string("python3 ") + QUORVANE_SOURCE_DIR + "/Tools/vrk_reference/check.py '" +
                        archivePath + "'";
  if (!expectDir.empty()) command += " --expect-dir '" + expectDir + "'";
  command += " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

}  // namespace VrkWriterTest
