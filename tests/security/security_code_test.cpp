// The security code: the gateway's codes agree with the administrator's tool, the seed's case
// does not count and the text's does, the 32-bit sum wraps, the constants come from the
// configuration with the built-in values as defaults; hour stamps of the current and previous
// clock hour.
#include <gtest/gtest.h>

#include "gateway/gateway_state.h"
#include "gateway/logon/security_code.h"
#include "platform/rtl/datetime.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/security/ack_tool.h"

namespace {

using gateway_test::GatewaySandbox;
using security_test::SecurityKey;
using security_test::ToolSecurityCode;

// A sandbox with no configuration has an empty seed and the built-in constants 965, 7 and 1000.
TEST(MakeSecurityCodeTest, EmptySeedAndTextGiveTheCodeOfTheStartValueAlone) {
  GatewaySandbox sandbox;
  // 965 / 7 = 137.857..., times 1000, truncated.
  EXPECT_EQ(MakeSecurityCode(""), "137857");
  // One "A" adds 1 x 65: 1030 / 7 x 1000 = 147142.857...
  EXPECT_EQ(MakeSecurityCode("A"), "147142");
}

// Each case gets its own sandbox configured with that seed. std::string(3, '\0') keeps three NUL
// bytes that a string literal would cut off.
TEST(MakeSecurityCodeTest, AgreesWithTheAcknowledgementToolForSeedsAndTexts) {
  struct Case {
    std::string seed;
    std::string text;
  };
  const Case cases[] = {
      {"Ward-Seed", "ABC2026121410"},
      {"Ward-Seed", "drsmith"},
      {"", "x"},
      {"Mixed Case Seed 42", "a text with blanks and \xE9 high bytes \xFF"},
      {"s", std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed + " / " + c.text);
    GatewaySandbox sandbox("securityseed=" + c.seed + "\r\n");
    EXPECT_EQ(MakeSecurityCode(c.text), ToolSecurityCode({c.seed}, c.text));
  }
}

// Each sandbox is destroyed before the next is made, so each code comes from one seed only. The NE
// check shows that the text's case changes the code.
TEST(MakeSecurityCodeTest, SeedCaseDoesNotCountButTextCaseDoes) {
  std::string lower, upper, mixed;
  {
    GatewaySandbox sandbox("securityseed=ward seed\r\n");
    lower = MakeSecurityCode("drsmith");
    EXPECT_NE(MakeSecurityCode("DRSMITH"), lower);
  }
  {
    GatewaySandbox sandbox("securityseed=WARD SEED\r\n");
    upper = MakeSecurityCode("drsmith");
  }
  {
    GatewaySandbox sandbox("securityseed=Ward Seed\r\n");
    mixed = MakeSecurityCode("drsmith");
  }
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower, mixed);
}

TEST(MakeSecurityCodeTest, TheWeightedSumWrapsAt32Bits) {
  GatewaySandbox sandbox;
  // 70000 bytes of 255 weigh 255 x 70000 x 70001 / 2, far beyond 32 bits.
  const std::string text(70000, '\xFF');
  const std::string code = MakeSecurityCode(text);
  // Agreement with the tool, together with the NE check against the unwrapped double result, shows
  // that the sum wraps rather than growing.
  EXPECT_EQ(code, ToolSecurityCode({}, text));
  EXPECT_NE(code, std::to_string(static_cast<std::int64_t>(
                      (965.0 + 255.0 * 70000.0 * 70001.0 / 2.0) / 7.0 * 1000.0)));
}

// Keys match in any case, and a leading blank before the value is accepted. Malformed numbers, a
// zero divisor, an out-of-range float and empty values fall back to the defaults, while a scale of
// 0 is taken as given.
TEST(MakeSecurityCodeTest, ConstantsComeFromTheConfigurationWithBuiltInDefaults) {
  struct Case {
    const char* config;
    std::int32_t start;
    float divisor;
    float scale;
  };
  const Case cases[] = {
      {"", 965, 7.0F, 1000.0F},
      {"securitycodestart=-100000\r\nsecuritycodedivisor=3.5\r\nsecuritycodescale=10\r\n", -100000,
       3.5F, 10.0F},
      {"SecurityCodeStart= 42\r\n", 42, 7.0F, 1000.0F},
      {"securitycodestart=12x\r\nsecuritycodedivisor=0\r\nsecuritycodescale=many\r\n", 965, 7.0F,
       1000.0F},
      {"securitycodedivisor=1e300\r\nsecuritycodescale=\r\n", 965, 7.0F, 1000.0F},
      {"securitycodescale=0\r\n", 965, 7.0F, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    GatewaySandbox sandbox(c.config);
    EXPECT_EQ(sandbox.state().SecurityCodeStart, c.start);
    EXPECT_EQ(sandbox.state().SecurityCodeDivisor, c.divisor);
    EXPECT_EQ(sandbox.state().SecurityCodeScale, c.scale);
    // No case sets a seed, so the tool gets an empty one alongside the constants the sandbox read.
    const SecurityKey key{"", c.start, c.divisor, c.scale};
    EXPECT_EQ(MakeSecurityCode("drsmith"), ToolSecurityCode(key, "drsmith"));
  }
}

TEST(MakeSecurityCodeTest, ANegativeSumGivesALeadingMinus) {
  GatewaySandbox sandbox("securitycodestart=-100000\r\n");
  // (-100000 + 65) / 7 x 1000 = -14276428.57..., truncated toward zero.
  EXPECT_EQ(MakeSecurityCode("A"), "-14276428");
}

// Stamps are year, month, day and hour with no minutes. The previous hour rolls back across a day,
// a year and a leap day.
TEST(HourStampTest, CurrentAndPreviousClockHour) {
  struct Case {
    int year, month, day, hour, minute;
    const char* current;
    const char* previous;
  };
  const Case cases[] = {
      {2026, 12, 14, 10, 5, "2026121410", "2026121409"},
      {2026, 12, 14, 10, 0, "2026121410", "2026121409"},
      {2026, 12, 15, 0, 30, "2026121500", "2026121423"},
      {2027, 1, 1, 0, 0, "2027010100", "2026123123"},
      {2028, 3, 1, 0, 59, "2028030100", "2028022923"},
  };
  for (const Case& c : cases) {
    const rtl::TDateTime at =
        rtl::EncodeDate(c.year, c.month, c.day) + rtl::EncodeTime(c.hour, c.minute, 0, 0);
    EXPECT_EQ(gateway::HourStamp(at), c.current);
    EXPECT_EQ(gateway::PreviousHourStamp(at), c.previous);
  }
}

}  // namespace
