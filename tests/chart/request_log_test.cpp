// The request log: reset text, entries and the 10000-character trim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/request_log.h"

namespace {

using plotserve::RequestLog;

TEST(RequestLogTest, ResetAndAppend) {
  RequestLog log;
  EXPECT_EQ(log.Text(), "");
  log.Reset();
  EXPECT_EQ(log.Text(), "<p>Nothing logged</p>");
  log.Add("one");
  log.Add("");
  EXPECT_EQ(log.Text(), "<p>Nothing logged</p><p>one</p><p></p>");
  log.Release();
  EXPECT_EQ(log.Text(), "");
}

TEST(RequestLogTest, TrimDropsTheOldestEntryThatTheCutBroke) {
  RequestLog log;
  // Entries of 100 characters each ("<p>" + 93 + "</p>") up to 9990 characters: 99 entries and
  // one of 90.
  for (int i = 0; i < 99; ++i) {
    log.Add(std::string(93, static_cast<char>('a' + i % 26)));
  }
  log.Add(std::string(83, 'z'));
  ASSERT_EQ(log.Text().size(), 9990u);
  const std::string message = std::string(13, 'n');  // an entry of 20 characters
  log.Add(message);
  const std::string text = log.Text();
  // 10010 characters cut to the last 10000, which begin inside the first entry; everything up
  // to and including the first "</p>" in them goes.
  EXPECT_EQ(text.size(), 10000u - 90u);
  EXPECT_EQ(text.rfind("<p>" + message + "</p>"), text.size() - 20);
  EXPECT_EQ(text.substr(0, 3), "<p>");
  EXPECT_EQ(text.substr(3, 93), std::string(93, 'b'));
}

TEST(RequestLogTest, OneMessageLongerThanTheLimitWithoutParagraphEndLeavesItEmpty) {
  RequestLog log;
  log.Reset();
  log.Add(std::string(10001, 'x'));
  EXPECT_EQ(log.Text(), "");
  log.Add("after");
  EXPECT_EQ(log.Text(), "<p>after</p>");
}

TEST(RequestLogTest, LongMessageHoldingParagraphEndsKeepsWhatFollowsTheFirst) {
  RequestLog log;
  log.Add(std::string(12000, 'x') + "</p>tail");
  EXPECT_EQ(log.Text(), "tail</p>");
}

}  // namespace
