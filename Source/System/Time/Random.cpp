#include "System/Time/Random.h"

#include <atomic>
#include <mutex>

#include "System/Time/Time.h"

namespace Random {

namespace {

constexpr u32 kMultiplier = 1103515245;
constexpr u32 kIncrement = 12345;

std::once_flag seeded;
// Atomic only so that racing callers are not undefined behaviour; they may still step
// from the same state and return the same value.
std::atomic<u32> state{0};

u32 Step(u32 value) { return value * kMultiplier + kIncrement; }

}  // namespace

u32 Next() {
  std::call_once(seeded, [] { state.store(Time::GetMilliseconds(), std::memory_order_relaxed); });
  const u32 a = Step(state.load(std::memory_order_relaxed));
  const u32 b = Step(a);
  state.store(b, std::memory_order_relaxed);
  // The low bits of this generator are weak; the result takes the high halves of two steps.
  return (a & 0xFFFF0000u) | (b >> 16);
}

void SetSeed(u32 seed) {
  std::call_once(seeded, [] {});
  state.store(seed, std::memory_order_relaxed);
}

}  // namespace Random
