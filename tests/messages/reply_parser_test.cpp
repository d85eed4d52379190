// Replies read byte by byte: the answers of AddReplyChar and the reply fields it leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "messages/talvenorchatunit.h"

using namespace talvenorchat;

namespace {

// The states a message is in when a reply starts to arrive.
enum class Start {
  Constructed,  // a new message: one empty field, index 0
  SlotReset,    // after the slot reset: no fields, index -1
  SocketReady,  // after the reset, the socket transport has set the index to 0
};

TMMessage messageAt(Start start) {
  TMMessage m;
  if (start != Start::Constructed) {
    m.FReply.clear();
    m.FReplyIndex = start == Start::SlotReset ? -1 : 0;
  }
  return m;
}

std::vector<std::int32_t> feed(TMMessage& m, const std::string& bytes) {
  std::vector<std::int32_t> answers;
  for (char ch : bytes) {
    answers.push_back(m.AddReplyChar(ch));
  }
  return answers;
}

struct ReplyCase {
  const char* name;
  Start start;
  std::string bytes;
  std::vector<std::int32_t> answers;
  TStringarray reply;
  std::int32_t index;
};

}  // namespace

TEST(ReplyParserTest, AnswersAndFieldsFollowTheBytes) {
  using namespace std::string_literals;
  const ReplyCase cases[] = {
      {"two fields",
       Start::SlotReset,
       "\x02"
       "a\x1C"
       "b\x03",
       {1, 0, 0, 0, 99},
       {"a", "b"},
       1},
      {"separator first after reset", Start::SlotReset, "\x1C", {0}, {""}, 0},
      {"separator first once socket set index 0", Start::SocketReady, "\x1C", {0}, {"", ""}, 1},
      {"byte before any field is dropped", Start::SlotReset, "x", {0}, {}, -1},
      {"byte dropped, then a whole reply",
       Start::SocketReady,
       "x\x02y\x03",
       {0, 1, 0, 99},
       {"y"},
       0},
      {"second STX starts over",
       Start::SlotReset,
       "\x02"
       "a\x1C"
       "b\x02"
       "c\x03",
       {1, 0, 0, 0, 1, 0, 99},
       {"c"},
       0},
      {"empty field between separators kept",
       Start::SlotReset,
       "\x02"
       "a\x1C\x1C"
       "b\x03",
       {1, 0, 0, 0, 0, 99},
       {"a", "", "b"},
       2},
      {"empty reply", Start::SlotReset, "\x02\x03", {1, 99}, {""}, 0},
      {"NUL and 0xFF are ordinary bytes",
       Start::SlotReset,
       "\x02\0\xFF\x1C\x01\x03"s,
       {1, 0, 0, 0, 0, 99},
       {"\0\xFF"s, "\x01"},
       1},
      {"ETX changes nothing; the caller stops",
       Start::SlotReset,
       "\x02"
       "a\x03"
       "b\x03",
       {1, 0, 99, 0, 99},
       {"ab"},
       0},
      {"new message appends to its empty field",
       Start::Constructed,
       "ab\x1C"
       "c",
       {0, 0, 0, 0},
       {"ab", "c"},
       1},
  };
  for (const ReplyCase& c : cases) {
    TMMessage m = messageAt(c.start);
    EXPECT_EQ(feed(m, c.bytes), c.answers) << c.name;
    EXPECT_EQ(m.FReply, c.reply) << c.name;
    EXPECT_EQ(m.FReplyIndex, c.index) << c.name;
  }
}

TEST(ReplyParserTest, NewMessageHoldsOneEmptyFieldAndEmptyRequest) {
  const TMMessage m;
  EXPECT_EQ(m.FMsgType, 0);
  EXPECT_EQ(m.FReplyIndex, 0);
  EXPECT_EQ(m.FReply, TStringarray{""});
  EXPECT_EQ(m.BuildRequest(), "");
}

TEST(ReplyParserTest, SeparatorAfterCommsErrorResizeCutsBackToTheIndex) {
  // The gateway may leave more fields than the index names (a comms-error page sets seven);
  // the next separator opens field index + 1 as a new, empty last field.
  TMMessage m;
  m.FReply = {"0", "1", "2", "3", "4", "5", "6"};
  m.FReplyIndex = 1;
  m.AddReplyChar(kFS);
  EXPECT_EQ(m.FReply, (TStringarray{"0", "1", ""}));
  EXPECT_EQ(m.FReplyIndex, 2);
}

TEST(ReplyParserTest, IndexBelowMinusOneOpensNoFieldUntilItReachesZero) {
  TMMessage m;
  m.FReply.clear();
  m.FReplyIndex = -3;
  EXPECT_EQ(feed(m,
                 "a\x1C"
                 "b\x1C"
                 "c\x1C"
                 "d"),
            (std::vector<std::int32_t>(7, 0)));
  EXPECT_EQ(m.FReply, TStringarray{"d"});
  EXPECT_EQ(m.FReplyIndex, 0);
}

TEST(ReplyParserTest, AnyBytesAreTakenWithoutHarm) {
  // Arbitrary bytes of every value from every starting state, a long run of separators and
  // one field of megabytes: the answers stay 0, 1 or 99 and the fields stay in step
  // with the index.
  std::mt19937 random(20241231);
  std::string noise(1 << 18, '\0');
  for (char& ch : noise) {
    ch = static_cast<char>(random() & 0xFF);
  }
  const std::string inputs[] = {noise, std::string(100000, kFS),
                                "\x02" + std::string(2 << 20, 'z') + "\x03"};
  for (const std::string& input : inputs) {
    for (Start start : {Start::Constructed, Start::SlotReset, Start::SocketReady}) {
      TMMessage m = messageAt(start);
      std::size_t stored = 0;
      std::size_t wrongAnswers = 0;
      for (char ch : input) {
        const std::int32_t answer = m.AddReplyChar(ch);
        const std::int32_t expected = ch == kSTX ? 1 : (ch == kETX ? 99 : 0);
        wrongAnswers += answer != expected ? 1 : 0;
      }
      EXPECT_EQ(wrongAnswers, 0u);
      for (const std::string& field : m.FReply) {
        stored += field.size();
      }
      EXPECT_LE(stored, input.size());
      if (!m.FReply.empty() && m.FReplyIndex >= 0) {
        EXPECT_EQ(m.FReply.size(), static_cast<std::size_t>(m.FReplyIndex) + 1);
      }
    }
  }
}
