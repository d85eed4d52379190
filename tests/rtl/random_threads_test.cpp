/*
 * Draws Random(27) from eight threads at once, with periodic calls to Randomize. It counts any
 * result outside 0 to 26, which must not happen while the threads share the generator.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/text.h"

namespace rtl {
namespace {

TEST(RandomThreadsTest, DrawsFromManyThreadsStayInRange) {
  SetRandSeed(1);
  std::atomic<int> outOfRange{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5000; ++k) {
        const int value = Random(27);
        if (value < 0 || value >= 27)
          outOfRange.fetch_add(1);
        if (k % 1000 == 0)
          Randomize();
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(outOfRange.load(), 0);
}

}  // namespace
}  // namespace rtl
