// Every routine that reads outside text must take any bytes: no crash, no read past the input,
// only the documented exception.
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/convert.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"
#include "settings_guard.h"

namespace rtl {
namespace {

std::string randomText(std::mt19937& engine) {
  // Mostly characters that the readers care about, so that deep paths are reached.
  static const std::string alphabet =
      std::string("0123456789 /:.-+$xXeE,aApPmM'\"#;\0\t\r\n\xff", 37);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() + 40);
  std::string text;
  const std::size_t n = length(engine);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = pick(engine);
    text += k < alphabet.size() ? alphabet[k] : static_cast<char>(engine() & 0xff);
  }
  return text;
}

TEST(AnyBytesTest, ReadersAndWritersTakeArbitraryText) {
  const testing::SettingsGuard guard;
  std::mt19937 engine(20050112);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = randomText(engine);
    int n = 0;
    double real = 0;
    TryStrToInt(text, n);
    TryStrToFloat(text, real);
    TryStrToDateTime(text, real);
    EXPECT_NO_THROW(FormatDateTime(text, 38364.6875));
    EXPECT_NO_THROW(FormatFloat(text, -1234.5678L));
    try {
      StrToInt64(text);
      StrToDate(text);
      StrToTime(text);
    } catch (const EConvertError&) {
    }
    Trim(text);
    SplitLines(text);
    Copy(text, static_cast<std::int64_t>(engine() % 40) - 5,
         static_cast<std::int64_t>(engine() % 40) - 5);
  }
}

}  // namespace
}  // namespace rtl
