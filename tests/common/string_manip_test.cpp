/*
 * Table-driven checks of the byte-string helpers: cutting at a delimiter, counting, stripping,
 * extracting between delimiters, replacing and picking numbered fields. Each table holds the edge
 * cases callers depend on: empty inputs, empty or overlong delimiters, case sensitivity, and
 * embedded NUL bytes. The NUL bytes are built with the s suffix so the std::string keeps them.
 * Each expectation prints its inputs on failure so the row can be found.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/KtStringManip.h"

namespace {

using namespace std::string_literals;

struct CutCase {
  std::string text, delimiter, before, after;
};

TEST(StringManipTest, BeforeAndAfterCutAtTheFirstDelimiter) {
  const CutCase cases[] = {
      {"key=value=x", "=", "key", "value=x"},
      {"=value", "=", "", "value"},  // begins with the delimiter
      {"value=", "=", "value", ""},  // ends with it
      {"no delimiter", "|", "no delimiter", ""},
      {"empty delimiter", "", "empty delimiter", ""},
      {"", "x", "", ""},
      {"ab", "abc", "ab", ""},            // delimiter longer than the text
      {"a<>b<>c", "<>", "a", "b<>c"},     // several characters
      {"Case", "c", "Case", ""},          // case-sensitive
      {"a\0b\0c"s, "\0"s, "a", "b\0c"s},  // NUL bytes are ordinary bytes
  };
  // When the delimiter is absent or empty, the whole text goes before it and nothing comes after,
  // so the two halves do not always rejoin with the delimiter into the text.
  for (const auto& c : cases) {
    EXPECT_EQ(StrBefore(c.text, c.delimiter), c.before) << c.text << " / " << c.delimiter;
    EXPECT_EQ(StrAfter(c.text, c.delimiter), c.after) << c.text << " / " << c.delimiter;
  }
}

// Scanning resumes after each match, so "aaaa" holds two "aa" rather than three, and an empty
// needle counts 0 instead of looping.
TEST(StringManipTest, CountFindsNonOverlappingMatchesFromTheLeft) {
  const struct {
    std::string text, needle;
    int count;
  } cases[] = {
      {"aaaa", "aa", 2}, {"aaa", "aa", 1},     {"abcabc", "bc", 2},   {"abc", "", 0},
      {"", "a", 0},      {"a  b  c", "  ", 2}, {"x\0x\0"s, "\0"s, 2}, {"AbA", "a", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrCount(c.text, c.needle), c.count) << c.text << " / " << c.needle;
  }
}

TEST(StringManipTest, StripCharsRemovesEveryListedByteAndKeepsOrder) {
  const struct {
    std::string text, chars, expected;
  } cases[] = {
      {"a-b_c-d", "-_", "abcd"}, {"----", "-", ""},
      {"keep", "", "keep"},      {"", "abc", ""},
      {"a\0b"s, "x", "a\0b"s},  // NUL stays unless listed
      {"a\0b"s, "\0"s, "ab"},    {"\xff\x80z", "\x80", "\xffz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripChars(c.text, c.chars), c.expected);
  }
}

// Without a right delimiter behind the left one, or with an empty right delimiter, the result is
// the rest of the text after the left delimiter. An empty left delimiter gives empty.
TEST(StringManipTest, BetweenLooksForTheRightDelimiterOnlyBehindTheLeft) {
  const struct {
    std::string text, left, right, expected;
  } cases[] = {
      {"x [a] y", "[", "]", "a"},
      {"] before [after", "[", "]", "after"},  // right delimiter only in front of the left
      {"no left ]", "[", "]", ""},
      {"[open", "[", "]", "open"},
      {"[a]", "", "]", ""},    // empty left delimiter
      {"[a]", "[", "", "a]"},  // empty right delimiter
      {"<b><i>x</i></b>", "<i>", "</i>", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrBetween(c.text, c.left, c.right), c.expected) << c.text;
  }
}

// Scanning resumes after the inserted text. "aaaa" with "aa" to "a" matches at 0 and at 2, giving
// "aa", and "x" to "xx" ends after a single pass.
TEST(StringManipTest, ReplaceAllNeverRescansWhatItInserted) {
  const struct {
    std::string text, from, to, expected;
  } cases[] = {
      {"a.b.c", ".", "/", "a/b/c"},
      {"aaaa", "aa", "a", "aa"},  // a doubled run halves once only
      {"x", "x", "xx", "xx"},     // a replacement holding the search text does not loop
      {"ab", "b", "abab", "aabab"},
      {"abc", "", "z", "abc"},  // empty search text
      {"", "a", "b", ""},
      {"ab", "abc", "z", "ab"},    // search text longer than the text
      {"abcd", "cd", "!", "ab!"},  // match in the last characters
      {"abc", "c", "", "ab"},
      {"a\0b\0"s, "\0"s, "\0\0"s, "a\0\0b\0\0"s},
      {"  x   y ", "  ", " ", " x  y "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrReplaceAll(c.text, c.from, c.to), c.expected) << c.text;
  }
}

// Field 1 is the text before the first delimiter, so n delimiters make n+1 fields and "a|b|" has
// an empty third field. A number below 1 or past the last field gives empty, INT32_MAX included.
TEST(StringManipTest, FieldCountsFieldsFromOneAndEveryDelimiterOpensOne) {
  const struct {
    std::string text;
    char delimiter;
    int field;
    std::string expected;
  } cases[] = {
      {"a|b|c", '|', 1, "a"}, {"a|b|c", '|', 2, "b"},         {"a|b|c", '|', 3, "c"},
      {"a|b|c", '|', 4, ""},  {"a||c", '|', 2, ""},           {"a||c", '|', 3, "c"},
      {"a|b|", '|', 3, ""},   {"whole", ',', 1, "whole"},     {"whole", ',', 2, ""},
      {"a|b", '|', 0, ""},    {"a|b", '|', -1, ""},           {"", '|', 1, ""},
      {"a\0b"s, '\0', 1, ""}, {"Smith John", ' ', 2, "John"}, {"a|b", '|', INT32_MAX, ""},
      {"|lead", '|', 1, ""},  {"x,\0,y"s, ',', 2, "\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrField(c.text, c.delimiter, c.field), c.expected) << c.text << " field " << c.field;
  }
}

}  // namespace
