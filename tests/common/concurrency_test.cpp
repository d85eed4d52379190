// The helpers keep no shared state that callers must lock: the gateway runs them on many
// request threads at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/KtFileManip.h"
#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "common/txttopitdefUnit.h"

namespace {

namespace stdfs = std::filesystem;

TEST(CommonConcurrencyTest, HelpersGiveTheSameAnswersOnManyThreadsAtOnce) {
  std::string pattern = (stdfs::temp_directory_path() / "ktconc-XXXXXX").string();
  const std::string folder = std::string(mkdtemp(pattern.data())) + "/";
  std::ofstream(folder + "a.qnu") << "a";
  std::ofstream(folder + "b.qnu") << "b";

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string access = "user" + std::to_string(t) + "|" + std::to_string(i) + "|3";
        if (DecodeText(EncodeText(access, GatewayKey()), GatewayKey()) != access) {
          ++wrong;
        }
        if (StrBetween(DecodeText(MakeStampedToken(access), GatewayKey()), "<", ">") != access) {
          ++wrong;
        }
        if (ListFiles(folder + "*.qnu", 0, 2) != "2\ra.qnu\n\rb.qnu\n\r") {
          ++wrong;
        }
        if (FreeTextToDateTime("January 12 2005 04:30 pm") != 38364.6875) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  stdfs::remove_all(folder);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
