#include "System/Time/Random.h"

#include <atomic>
#include <mutex>

#include "System/Time/Time.h"

namespace Random {

namespace {

constexpr u32 kMultiplier = 1103515245;
constexpr u32 kIncrement = 12345;

std::once_flag seeded;
// Every call claims its two steps with a compare-exchange, so no two callers step from the
// same state: values that name working files must differ between threads.
std::atomic<u32> state{0};

u32 Step(u32 value) { return value * kMultiplier + kIncrement; }

}  // namespace

u32 Next() {
  std::call_once(seeded, [] { state.store(Time::GetMilliseconds(), std::memory_order_relaxed); });
  u32 current = state.load(std::memory_order_relaxed);
  u32 a;
  u32 b;
  do {
    a = Step(current);
    b = Step(a);
  } while (!state.compare_exchange_weak(current, b, std::memory_order_relaxed));
  // The low bits of this generator are weak; the result takes the high halves of two steps.
  return (a & 0xFFFF0000u) | (b >> 16);
}

void SetSeed(u32 seed) {
  std::call_once(seeded, [] {});
  state.store(seed, std::memory_order_relaxed);
}

}  // namespace Random
