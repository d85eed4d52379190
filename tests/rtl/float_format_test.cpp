/*
 * Tests FloatToStrF, FloatToStr and FormatFloat against fixed expected strings. Each FloatToStrF
 * case gives a value, a FloatFormat, a precision in significant digits and a digits argument. For
 * Fixed, Number and Currency, digits is the number of decimals; for General and Exponent it widens
 * the exponent. The format settings decide the separators and where the currency string goes, so
 * each test starts and ends at the defaults through a SettingsGuard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/convert.h"
#include "settings_guard.h"

namespace rtl {
namespace {

struct FloatToStrFCase {
  long double value;
  FloatFormat format;
  int precision;
  int digits;
  std::string expected;
};

TEST(FloatToStrFTest, WritesEachFormatWithHalfAwayRounding) {
  const testing::SettingsGuard guard;
  const long double inf = std::numeric_limits<long double>::infinity();
  using F = FloatFormat;
  // With precision 3, 1.23456 rounds to three significant digits before it is padded to four
  // decimals. At precision 15, 1e20 has more integer digits than the precision, so even Fixed
  // writes it in exponent form. In Exponent form, digits 9 still gives only four exponent digits.
  const FloatToStrFCase cases[] = {
      // Exact binary ties round away from zero (printf would round to even).
      {0.125L, F::Fixed, 18, 2, "0.13"},
      {2.5L, F::Fixed, 18, 0, "3"},
      {-2.5L, F::Fixed, 18, 0, "-3"},
      {0.5L, F::Fixed, 18, 0, "1"},
      // 1.005 is stored a little below the tie.
      {1.005, F::Fixed, 18, 2, "1.00"},
      {1234567.891L, F::Fixed, 18, 2, "1234567.89"},
      {0.001L, F::Fixed, 18, 2, "0.00"},
      {-0.001L, F::Fixed, 18, 2, "0.00"},
      {0, F::Fixed, 18, 2, "0.00"},
      {1.23456L, F::Fixed, 3, 4, "1.2300"},
      {9.999L, F::Fixed, 18, 2, "10.00"},
      {1e20L, F::Fixed, 15, 2, "1E20"},
      // General: fixed from 0.0001 up, scientific below and past the precision.
      {0.00005L, F::General, 15, 0, "5E-5"},
      {0.0000442L, F::General, 15, 0, "4.42E-5"},
      {0.0001L, F::General, 15, 0, "0.0001"},
      {0.00012345L, F::General, 15, 0, "0.00012345"},
      {1e20L, F::General, 15, 0, "1E20"},
      {1e20L, F::General, 15, 3, "1E020"},
      {0.00005L, F::General, 15, 2, "5E-05"},
      {-0.00005L, F::General, 15, 0, "-5E-5"},
      {0.1, F::General, 18, 0, "0.100000000000000006"},
      {0.1, F::General, 15, 0, "0.1"},
      {38364.6875, F::General, 15, 0, "38364.6875"},
      {3.3299999999999996, F::General, 15, 0, "3.33"},
      {4.4, F::General, 15, 0, "4.4"},
      {38353, F::General, 15, 0, "38353"},
      {1234567890123456.1, F::General, 15, 0, "1.23456789012346E15"},
      {123456789012345.0L, F::General, 15, 0, "123456789012345"},
      {0.99999999999999999L, F::General, 15, 0, "1"},
      {-1.5L, F::General, 15, 0, "-1.5"},
      {0, F::General, 15, 0, "0"},
      {-0.0L, F::General, 15, 0, "0"},
      // Exponent: trailing zeros kept, sign always written.
      {10, F::Exponent, 18, 2, "1.00000000000000000E+01"},
      {0.00123L, F::Exponent, 3, 0, "1.23E-3"},
      {-1234.5L, F::Exponent, 4, 2, "-1.235E+03"},
      {0, F::Exponent, 3, 2, "0.00E+00"},
      {5, F::Exponent, 1, 9, "5E+0000"},
      // Number and currency group the integer digits.
      {1234567.891L, F::Number, 18, 2, "1,234,567.89"},
      {-1234.5L, F::Number, 18, 1, "-1,234.5"},
      {999.999L, F::Number, 18, 2, "1,000.00"},
      {123, F::Number, 18, 0, "123"},
      {1234.5L, F::Currency, 18, 2, "$1,234.50"},
      {-1234.5L, F::Currency, 18, 2, "-$1,234.50"},
      {inf, F::General, 15, 0, "INF"},
      {-inf, F::Fixed, 15, 2, "-INF"},
      {std::nanl(""), F::Number, 15, 2, "NAN"},
  };
  for (const FloatToStrFCase& c : cases) {
    SCOPED_TRACE("value " + std::to_string(static_cast<double>(c.value)) + " expected " +
                 c.expected);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.expected);
  }
}

TEST(FloatToStrFTest, UsesTheLocaleSeparators) {
  const testing::SettingsGuard guard;
  formatSettings().decimalSeparator = ',';
  formatSettings().thousandSeparator = '.';
  // With a comma as the decimal separator and a dot for thousands, the roles in the grouped number
  // swap. The one-digit General exponent form has no decimal separator, so it is unchanged.
  EXPECT_EQ(FloatToStrF(1234.5L, FloatFormat::Number, 18, 2), "1.234,50");
  EXPECT_EQ(FloatToStrF(1234.5L, FloatFormat::Fixed, 18, 2), "1234,50");
  EXPECT_EQ(FloatToStr(4.4), "4,4");
  EXPECT_EQ(FloatToStrF(0.00005L, FloatFormat::General, 15, 0), "5E-5");
}

TEST(FloatToStrFTest, PlacesTheCurrencyStringByTheLocaleFormats) {
  const testing::SettingsGuard guard;
  formatSettings().currencyString = "R";
  // currencyFormat 0 to 3 put the string before or after the number, without or with a space.
  const std::string positive[] = {"R1.50", "1.50R", "R 1.50", "1.50 R"};
  for (int format = 0; format < 4; ++format) {
    formatSettings().currencyFormat = format;
    EXPECT_EQ(FloatToStrF(1.5L, FloatFormat::Currency, 18, 2), positive[format]);
  }
  // negCurrFormat 0 to 15 each pick one arrangement of the minus sign or parentheses, the currency
  // string and an optional space.
  const std::string negative[] = {"(R1.50)", "-R1.50",  "R-1.50",   "R1.50-",  "(1.50R)", "-1.50R",
                                  "1.50-R",  "1.50R-",  "-1.50 R",  "-R 1.50", "1.50 R-", "R 1.50-",
                                  "R -1.50", "1.50- R", "(R 1.50)", "(1.50 R)"};
  for (int format = 0; format < 16; ++format) {
    formatSettings().negCurrFormat = format;
    EXPECT_EQ(FloatToStrF(-1.5L, FloatFormat::Currency, 18, 2), negative[format]) << format;
  }
}

TEST(FloatToStrTest, IsGeneralWithFifteenDigits) {
  const testing::SettingsGuard guard;
  EXPECT_EQ(FloatToStr(38364.6875), "38364.6875");
  // Fifteen significant digits: 2/3 rounds up in the last place. 1e15 has sixteen integer digits,
  // so it goes to exponent form, while 999999999999999 does not.
  EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
  EXPECT_EQ(FloatToStr(2.0 / 3.0), "0.666666666666667");
  EXPECT_EQ(FloatToStr(1e15), "1E15");
  EXPECT_EQ(FloatToStr(999999999999999.0), "999999999999999");
}

struct FormatFloatCase {
  std::string pattern;
  long double value;
  std::string expected;
};

TEST(FormatFloatTest, FollowsThePattern) {
  const testing::SettingsGuard guard;
  // 0 forces a digit and # writes one only when needed; the comma in #,##0 turns on grouping. E+
  // signs every exponent, while E- writes only a minus. A semicolon splits the positive, negative
  // and zero sections. A value that rounds to zero in the first section uses the zero section if
  // there is one, and otherwise stays in the first section. Quoted text is copied as it is, and an
  // empty pattern gives the general form.
  const FormatFloatCase cases[] = {
      {"0.00", 3.14159L, "3.14"},
      {"0.00", 0.125L, "0.13"},
      {"#,##0.00", 1234567.891L, "1,234,567.89"},
      {"#,##0", 999.5L, "1,000"},
      {"#.##", 0.5L, ".5"},
      {"0.###", 1.5L, "1.5"},
      {"0.###", 2, "2"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"0", -0.4L, "0"},
      {"0.0", -1.25L, "-1.3"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 12345, "1.23E04"},
      {"0.00E+00", 0.00012345L, "1.23E-04"},
      {"0.0;(0.0);'zero'", -1.25L, "(1.3)"},
      {"0.0;(0.0);'zero'", 0, "zero"},
      {"0.0;(0.0);'zero'", 0.01L, "zero"},
      {"0.0;(0.0)", 0.01L, "0.0"},
      {"'Value: '0", 42, "Value: 42"},
      {"\"#\"0", 5, "#5"},
      {"", 1.5L, "1.5"},
  };
  for (const FormatFloatCase& c : cases) {
    SCOPED_TRACE("pattern '" + c.pattern + "' expected " + c.expected);
    EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected);
  }
}

}  // namespace
}  // namespace rtl
