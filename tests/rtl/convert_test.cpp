/*
 * Pins the integer and floating-point text readers to fixed tables of accepted and rejected
 * inputs. For each case, the Try form must report success exactly when a value is expected.
 * Otherwise the throwing form must raise EConvertError and StrToIntDef must return its default.
 * The float cases change the decimal separator, so a SettingsGuard restores the settings around
 * those tests.
 */
#include "platform/rtl/convert.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/rtl/exceptions.h"
#include "settings_guard.h"

namespace rtl {
namespace {

struct IntCase {
  std::string text;
  std::optional<int> expected;  // empty: rejected
};

TEST(StrToIntTest, AcceptsOnlyWhatThePlatformAccepts) {
  // Hex takes $, 0x, 0X, x or X with no sign, and its value wraps into 32 bits: $FFFFFFFF reads as
  // -1, but $100000000 is rejected. Only leading spaces are skipped. A tab, a trailing space or
  // any non-digit after the number fails, but a NUL ends the text, so "12\0junk" reads as 12.
  const IntCase cases[] = {
      {"0", 0},
      {"007", 7},
      {"   42", 42},
      {"+5", 5},
      {"-17", -17},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$ff", 255},
      {"$FF", 255},
      {"0x10", 16},
      {"0X1a", 26},
      {"x10", 16},
      {"X10", 16},
      {"  $10", 16},
      {"$0000000000ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$100000000", std::nullopt},
      {"-$10", std::nullopt},
      {"+0x10", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$fg", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"7 ", std::nullopt},
      {"\t7", std::nullopt},
      {"7a", std::nullopt},
      {"1.0", std::nullopt},
      {"- 5", std::nullopt},
      {std::string("12\0junk", 7), 12},
      {std::string("\0"
                   "12",
                   3),
       std::nullopt},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE("text: '" + c.text + "'");
    // Starts at -99, so a success that leaves the value untouched still fails the comparison.
    int value = -99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(value, *c.expected);
      EXPECT_EQ(StrToInt(c.text), *c.expected);
      EXPECT_EQ(StrToIntDef(c.text, -99), *c.expected);
    } else {
      EXPECT_EQ(StrToIntDef(c.text, -99), -99);
      EXPECT_THROW(StrToInt(c.text), EConvertError);
    }
  }
}

TEST(StrToIntTest, ErrorMessageQuotesTheTextUnchanged) {
  try {
    StrToInt(" 7x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "' 7x' is not a valid integer value");
    EXPECT_STREQ(e.className(), "EConvertError");
  }
}

TEST(StrToInt64Test, CoversTheSixtyFourBitRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
  // Hex fills all 64 bits here: sixteen F digits read as -1, and seventeen digits are out of
  // range.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("$10000000000000000"), EConvertError);
}

TEST(IntToStrTest, WritesPlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

struct FloatCase {
  std::string text;
  char decimalSeparator;
  std::optional<double> expected;
};

TEST(StrToFloatTest, AcceptsOnlyWhatThePlatformAccepts) {
  const testing::SettingsGuard guard;
  // Each case accepts only its own decimal separator, and no thousands separator is read. A lone
  // separator, with or without a sign, reads as zero. Hex, INF, nan and the overflowing 1e400 are
  // rejected.
  const FloatCase cases[] = {
      {"1e3", '.', 1000.0},
      {"1E+3", '.', 1000.0},
      {"2.5e-1", '.', 0.25},
      {"  -3.25  ", '.', -3.25},
      {"+.5", '.', 0.5},
      {"5.", '.', 5.0},
      {".", '.', 0.0},
      {"-.", '.', 0.0},
      {"1,5", ',', 1.5},
      {"1,5", '.', std::nullopt},
      {"1.5", ',', std::nullopt},
      {"1,000.5", '.', std::nullopt},
      {"+", '.', std::nullopt},
      {"", '.', std::nullopt},
      {"   ", '.', std::nullopt},
      {"1e", '.', std::nullopt},
      {"e3", '.', std::nullopt},
      {"0x10", '.', std::nullopt},
      {"INF", '.', std::nullopt},
      {"nan", '.', std::nullopt},
      {"1 2", '.', std::nullopt},
      {"\t1", '.', std::nullopt},
      {"1e400", '.', std::nullopt},
      {std::string("2.5\0x", 5), '.', 2.5},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE("text: '" + c.text + "' separator " + c.decimalSeparator);
    // Set before each case; the guard at the top of the test restores the default afterwards.
    formatSettings().decimalSeparator = c.decimalSeparator;
    double value = -99;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.expected.has_value());
    if (c.expected) {
      EXPECT_DOUBLE_EQ(value, *c.expected);
    } else {
      EXPECT_THROW(StrToFloat(c.text), EConvertError);
    }
  }
}

TEST(StrToFloatTest, ErrorMessageQuotesTheText) {
  const testing::SettingsGuard guard;
  try {
    StrToFloat("1,5");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
  }
}

TEST(StrToFloatTest, ReadsTheNearestDouble) {
  const testing::SettingsGuard guard;
  // Uses exact equality with no tolerance, so the reader must produce the same double the compiler
  // makes from the literal.
  EXPECT_EQ(StrToFloat("0.1"), 0.1);
  EXPECT_EQ(StrToFloat("38364.6875"), 38364.6875);
  EXPECT_EQ(StrToFloat("1.7976931348623157e308"), 1.7976931348623157e308);
}

}  // namespace
}  // namespace rtl
