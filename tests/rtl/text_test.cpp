/*
 * Tests the byte-string helpers: trimming, ASCII case change and comparison, one-based Pos,
 * clamped Copy, line splitting and joining, and the seeded Random generator. The helpers work on
 * bytes, so NUL and bytes above 127 are treated as ordinary characters. SplitLines is the
 * exception: there a NUL ends the text.
 */
#include "platform/rtl/text.h"

#include <gtest/gtest.h>

#include <set>

namespace rtl {
namespace {

using namespace std::string_literals;

TEST(TrimTest, RemovesEveryControlByteAndBlankAtTheEnds) {
  // Every byte up to and including space counts as blank, NUL and 0x1f among them. TrimLeft keeps
  // the inner 0x1f and the trailing NUL.
  const std::string text = "\0\t\r\n a b \x1f\x20\0"s;
  EXPECT_EQ(Trim(text), "a b");
  EXPECT_EQ(TrimLeft(text), "a b \x1f \0"s);
  EXPECT_EQ(TrimRight(text), "\0\t\r\n a b"s);
  EXPECT_EQ(Trim("\xe9 \xa0"), "\xe9 \xa0");  // bytes above 127 stay
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

TEST(CaseTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("abc xyz \xe9 1_z"), "ABC XYZ \xe9 1_Z");
  EXPECT_EQ(LowerCase("ABC XYZ \xc9 1_Z"), "abc xyz \xc9 1_z");
}

TEST(CompareTextTest, IgnoresAsciiCaseOnly) {
  EXPECT_EQ(CompareText("Hello", "hELLO"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("abd", "ABC"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_GT(CompareText("\xe9", "a"), 0);  // bytes compare unsigned
  EXPECT_TRUE(SameText("Corvane", "CORVANE"));
  EXPECT_FALSE(SameText("\xe9", "\xc9"));
  EXPECT_TRUE(SameText("a\0b"s, "A\0B"s));
}

TEST(PosTest, IsOneBasedAndZeroForEmptyOrMissing) {
  EXPECT_EQ(Pos("b", "abcb"), 2u);
  EXPECT_EQ(Pos("abcb", "abcb"), 1u);
  EXPECT_EQ(Pos("x", "abc"), 0u);
  EXPECT_EQ(Pos("", "abc"), 0u);
  EXPECT_EQ(Pos("abcd", "abc"), 0u);
  EXPECT_EQ(Pos("\0"s, "a\0b"s), 2u);
}

TEST(CopyTest, ClampsLikeThePlatform) {
  struct Case {
    std::int64_t index;
    std::int64_t count;
    std::string expected;
  };
  // A start below 1 moves to 1 without shortening the count. The count is cut at the end of the
  // text, and extreme 64-bit values must not overflow.
  const Case cases[] = {
      {1, 3, "abc"},
      {0, 3, "abc"},
      {-5, 3, "abc"},
      {4, 10, "def"},
      {6, 1, "f"},
      {7, 1, ""},
      {2, 0, ""},
      {2, -1, ""},
      {1, INT64_MAX, "abcdef"},
      {INT64_MIN, 2, "ab"},
      {INT64_MAX, INT64_MAX, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Copy("abcdef", c.index, c.count), c.expected) << c.index << "," << c.count;
  }
}

TEST(LinesTest, SplitAtEveryKindOfBreak) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
  // \n\r counts as two breaks and leaves an empty line, while \r\n is one break. A final break
  // adds no empty line.
  EXPECT_EQ(SplitLines("a\n\rb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("a\r\n"), (Lines{"a"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (Lines{"a", ""}));
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("\n"), (Lines{""}));
  EXPECT_EQ(SplitLines("a\nb\0c\nd"s), (Lines{"a", "b"}));
  // JoinLines ends every line with \r\n, so its output splits back into the same lines.
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
  EXPECT_EQ(SplitLines(JoinLines({"x", "", "y"})), (Lines{"x", "", "y"}));
}

TEST(RandomTest, FollowsTheLinearCongruentialSequence) {
  SetRandSeed(0);
  // seed 1, then 1 * 134775813 + 1.
  EXPECT_EQ(Random(1000), 0);
  const std::uint32_t second = 134775814u;
  // Random(n) takes the top 32 bits of the seed times n. Seed 1 times 1000 is below 2^32, so the
  // first draw above was 0.
  EXPECT_EQ(Random(1000), static_cast<int>((std::uint64_t{second} * 1000) >> 32));
  SetRandSeed(12345);
  std::vector<int> first;
  for (int i = 0; i < 5; ++i)
    first.push_back(Random(27));
  SetRandSeed(12345);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Random(27), first[i]);
}

TEST(RandomTest, StaysInRangeAndReachesEveryValue) {
  Randomize();
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int value = Random(10);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 10);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 10u);
  // A range of zero or below gives 0.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
}

}  // namespace
}  // namespace rtl
