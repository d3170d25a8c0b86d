/*
 * Formats log entries into files that stay open between writes, starting on the first use and
 * ending through the module registry. An entry passes through Lock, which runs Start when needed
 * and leaves gMutex held; WriteEntry then gets the file and adds the text, and Unlock ends it. A
 * background thread takes the same lock to close idle files. After Shutdown has stopped a running
 * log, entries are dropped until RestartForTesting resets gState.
 */
#include "System/Log/Log.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "System/GlobalUse/CoreModules.h"
#include "System/Log/LogPrivate.h"
#include "System/Log/LogTesting.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "System/Thread/Mutex.h"
#include "System/Thread/Thread.h"

namespace Log {

namespace {

enum State : i32 {
  kShutDown = -1,
  kNotStarted = 0,
  kRunning = 1,
};

constexpr u32 kTickMilliseconds = 100;
constexpr u32 kClosePassMilliseconds = 5000;
constexpr char kRepairLogName[] = "Logs/Repair.log";

std::atomic<i32> gState{kNotStarted};
NanoTime gStartTime = 0;
Mutex* gMutex = nullptr;
ThreadHandle gThread = nullptr;
// Two threads may make the first log call of the process together; only one may start it.
pthread_mutex_t gStartMutex = PTHREAD_MUTEX_INITIALIZER;

std::atomic<u32> gTickMilliseconds{kTickMilliseconds};
std::atomic<u32> gClosePassMilliseconds{kClosePassMilliseconds};
char gDirectoryForTesting[kPathSize];
char gApplicationDirectoryForTesting[kPathSize];
char gRepairPath[kPathSize];

// Shuts the log down when nothing uses the module any more; it writes through the file
// layer and joins a thread, so both modules must still be there.
struct ModuleUse {
  // The member use is initialised before this body runs, so Shutdown is already registered when
  // the dependencies are added. AddDependency does not count a dependency twice if start-up has
  // already added it.
  ModuleUse() {
    GlobalUse::AddDependency(CoreModule::kLog, CoreModule::kFile);
    GlobalUse::AddDependency(CoreModule::kLog, CoreModule::kThread);
  }
  GlobalUse use{CoreModule::kLog, Shutdown};
};
const ModuleUse gModuleUse;

u32 ThreadProc(void*) {
  u32 lastPass = Time::GetMilliseconds();
  while (gState.load(std::memory_order_acquire) == kRunning) {
    Thread::Sleep(gTickMilliseconds.load());
    const u32 now = Time::GetMilliseconds();
    // The unsigned difference survives a wrap of the 32-bit counter: from 4294967200 to 104 it is
    // 200. With the defaults, a pass comes on the first tick more than 5000 ms after the last.
    if (now - lastPass <= gClosePassMilliseconds.load()) continue;
    if (Lock(0)) {
      CloseIdleFiles(now);
      Unlock();
    }
    lastPass = now;
  }
  return 0;
}

bool Start() {
  pthread_mutex_lock(&gStartMutex);
  if (gState.load() == kNotStarted) {
    gStartTime = Time::GetCurrentTime();
    gMutex = new Mutex;
    ResetFiles();
    // Stored after the mutex and file table are ready, since Lock reads the state without
    // gStartMutex, and before the thread is created, because ThreadProc returns at once in any
    // other state.
    gState.store(kRunning, std::memory_order_release);
    // Without the thread the logs still work; files then close only at shutdown.
    if (!Thread::Create(ThreadProc, nullptr, &gThread, "Log", 0, 0)) gThread = nullptr;
  }
  pthread_mutex_unlock(&gStartMutex);
  return gState.load() == kRunning;
}

void WriteEntry(u32 type, const char* name, const char* format, va_list arguments) {
  LogSlot* slot = OpenFile(type, name, false);
  if (slot == nullptr) return;
  if (!TypeNoTimestamp(type)) {
    char stamp[kStampSize];
    FormatStamp(Time::GetCurrentTime(), stamp, sizeof stamp);
    std::fputs(stamp, slot->file);
  }
  std::vfprintf(slot->file, format, arguments);
  slot->lastWrite = Time::GetMilliseconds();
}

}  // namespace

NanoTime StartTime() { return gStartTime; }

const char* DefaultDirectory() { return gDirectoryForTesting[0] != '\0' ? gDirectoryForTesting : nullptr; }

bool GetApplicationDirectory(char* buffer, u32 size) {
  if (gApplicationDirectoryForTesting[0] == '\0') return Path::GetApplicationDirectory(buffer, size);
  // A directory that was not copied whole counts as a failure, so callers never build paths from a
  // cut one.
  if (String::Copy(buffer, gApplicationDirectoryForTesting, size) != String::Length(gApplicationDirectoryForTesting))
    return false;
  return true;
}

// True means that the caller holds gMutex and must call Unlock; false means that nothing is held.
bool Lock(u32 type) {
  const i32 state = gState.load(std::memory_order_acquire);
  if (state == kShutDown) return false;
  if (state == kNotStarted && !Start()) return false;
  gMutex->Lock();
  if (gState.load() != kRunning || !EnsureTypeTable(type)) {
    gMutex->Unlock();
    return false;
  }
  return true;
}

void Unlock() { gMutex->Unlock(); }

void WriteV(u32 type, const char* name, const char* format, va_list arguments) {
  if (name == nullptr || format == nullptr) return;
  if (!Lock(type)) return;
  if (!TypeDisabled(type)) WriteEntry(type, name, format, arguments);
  Unlock();
}

void Write(u32 type, const char* name, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteV(type, name, format, arguments);
  va_end(arguments);
}

void WriteRepair(const char* format, ...) {
  if (!Lock(kTypeDefault)) return;
  // The path is built once, under the lock, and kept. One that does not fit is emptied again, so
  // this entry is dropped and the next call retries.
  if (gRepairPath[0] == '\0') {
    char directory[kPathSize];
    if (!GetApplicationDirectory(directory, sizeof directory) ||
        String::Format(gRepairPath, sizeof gRepairPath, "%s%s", directory, kRepairLogName) >=
            static_cast<i32>(sizeof gRepairPath))
      gRepairPath[0] = '\0';
  }
  if (gRepairPath[0] != '\0') {
    va_list arguments;
    va_start(arguments, format);
    // WriteV locks again while this function still holds the lock, so Mutex must let its owner
    // enter twice.
    WriteV(kTypeDefault, gRepairPath, format, arguments);
    va_end(arguments);
  }
  Unlock();
}

void PrintToStderr(const char* text) {
  if (text != nullptr) std::fputs(text, stderr);
}

void Shutdown() {
  if (gState.load() != kRunning) return;
  // The state changes first so that ThreadProc leaves its loop. The join must come before gMutex
  // is taken: the thread may need that mutex to finish its pass, and holding it here would
  // deadlock.
  gState.store(kShutDown, std::memory_order_release);
  if (gThread != nullptr) {
    Thread::Join(gThread);
    Thread::Release(gThread);
    gThread = nullptr;
  }
  // Waits for a writer that entered before the state changed.
  gMutex->Lock();
  CloseAllFiles();
  FreeTypeTable();
  ResetFiles();
  gMutex->Unlock();
  delete gMutex;
  gMutex = nullptr;
}

void SetIntervalsForTesting(u32 tickMilliseconds, u32 closePassMilliseconds) {
  gTickMilliseconds.store(tickMilliseconds);
  gClosePassMilliseconds.store(closePassMilliseconds);
}

void SetDirectoryForTesting(const char* directory) {
  String::Copy(gDirectoryForTesting, directory, sizeof gDirectoryForTesting);
}

void SetApplicationDirectoryForTesting(const char* directory) {
  String::Copy(gApplicationDirectoryForTesting, directory, sizeof gApplicationDirectoryForTesting);
  if (gApplicationDirectoryForTesting[0] != '\0')
    Path::AppendSeparator(gApplicationDirectoryForTesting, sizeof gApplicationDirectoryForTesting, '/');
  // The kept path was built from the previous directory.
  gRepairPath[0] = '\0';
}

void RestartForTesting() {
  Shutdown();
  gRepairPath[0] = '\0';
  // Lock refuses the state that Shutdown leaves; this lets the next call run Start again.
  gState.store(kNotStarted);
}

}  // namespace Log
