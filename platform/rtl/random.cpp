#include <ctime>
#include <mutex>

#include "platform/rtl/text.h"

namespace rtl {
namespace {

struct Generator {
  std::mutex mutex;
  std::uint32_t seed = 0;  // the sequence starts from seed 0 until Randomize
};

Generator& generator() {
  static Generator instance;
  return instance;
}

}  // namespace

int Random(int range) {
  Generator& g = generator();
  std::lock_guard lock(g.mutex);
  g.seed = g.seed * 134775813U + 1U;
  if (range <= 0)
    return 0;
  // The high 32 bits of seed x range: 0 .. range - 1.
  return static_cast<int>(
      (static_cast<std::uint64_t>(g.seed) * static_cast<std::uint32_t>(range)) >> 32);
}

void SetRandSeed(std::uint32_t seed) {
  Generator& g = generator();
  std::lock_guard lock(g.mutex);
  g.seed = seed;
}

// Seeds from the milliseconds since midnight UTC, as the platform did.
void Randomize() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto msToday =
      static_cast<std::uint32_t>((now.tv_sec % 86400) * 1000 + now.tv_nsec / 1000000);
  SetRandSeed(msToday);
}

}  // namespace rtl
