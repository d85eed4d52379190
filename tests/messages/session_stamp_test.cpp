// Session stamps: making them against the clock and judging posted ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>

#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

using namespace talvenorchat;

namespace {

rtl::TDateTime at(int year, int month, int day, int hour, int minute, int second, int ms) {
  return rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, second, ms);
}

// A stamp whose check number agrees with its digits, whatever they say.
std::string withMatchingCheck(const std::string& digits) {
  std::int64_t sum = 0;
  for (char ch : digits) {
    sum += static_cast<unsigned char>(ch) - 48;
  }
  return "<" + std::to_string(sum % kStampCheckModulus) + ">" + digits;
}

StampStatus statusAt(const std::string& stamp, rtl::TDateTime now) {
  return CheckSessionStamp(stamp, now).status;
}

}  // namespace

static_assert(kStampCheckModulus >= 10 && kStampCheckModulus <= 99,
              "the check modulus has two decimal digits and exceeds any one digit's change");

TEST(SessionStampTest, StampMadeBeforeMidnightOnNewYearsEveExpiresInTheNewYear) {
  rtl::ManualClock clock(at(2024, 12, 31, 23, 50, 0, 0));
  clock.install();
  const std::string stamp = NewMessageID();
  // Digit sum 2+5+1+1+5 = 14.
  EXPECT_EQ(stamp, "<14>250101000500000");

  const StampVerdict fresh = CheckSessionStamp(stamp);
  EXPECT_EQ(fresh.status, StampStatus::Valid);
  EXPECT_EQ(fresh.now, clock.now());
  EXPECT_DOUBLE_EQ(fresh.expiry, at(2025, 1, 1, 0, 5, 0, 0));
  EXPECT_EQ(fresh.shownExpiry, "01/01/25 00:05:00");

  clock.set(at(2025, 1, 1, 0, 4, 59, 999));
  EXPECT_EQ(CheckSessionStamp(stamp).status, StampStatus::Valid);
  clock.set(at(2025, 1, 1, 0, 5, 0, 0));
  EXPECT_EQ(CheckSessionStamp(stamp).status, StampStatus::Valid);
  clock.advanceMilliseconds(1);
  const StampVerdict late = CheckSessionStamp(stamp);
  EXPECT_EQ(late.status, StampStatus::Expired);
  EXPECT_DOUBLE_EQ(late.expiry, at(2025, 1, 1, 0, 5, 0, 0));
  EXPECT_EQ(late.shownExpiry, "01/01/25 00:05:00");
}

TEST(SessionStampTest, MillisecondsOfTheStampDoNotExtendItPastItsSecond) {
  rtl::ManualClock clock(at(2026, 3, 9, 10, 0, 0, 900));
  clock.install();
  const std::string stamp = NewMessageID();
  EXPECT_EQ(stamp.substr(stamp.find('>') + 1), "260903101500900");
  clock.set(at(2026, 3, 9, 10, 15, 0, 0));
  EXPECT_EQ(CheckSessionStamp(stamp).status, StampStatus::Valid);
  clock.advanceMilliseconds(1);
  EXPECT_EQ(CheckSessionStamp(stamp).status, StampStatus::Expired);
  clock.set(at(2026, 3, 9, 11, 0, 0, 0));
  EXPECT_EQ(CheckSessionStamp(stamp).status, StampStatus::Expired);
}

TEST(SessionStampTest, FreshStampsHaveTheirFormAndPassAtAnyTimeOfYear) {
  // Walk the clock over more than a year in uneven steps, through month and year ends and a
  // leap day: every stamp is "<check>" + 15 digits without a leading zero in the check, and is
  // valid when made and fifteen minutes later, expired a millisecond after that.
  rtl::ManualClock clock(at(2027, 12, 1, 0, 0, 0, 0));
  clock.install();
  const std::regex form("<(0|[1-9][0-9]?)>[0-9]{15}");
  for (int i = 0; i < 2000; ++i) {
    clock.advanceMilliseconds(4 * 3600 * 1000.0 + 7 * 60 * 1000 + 13 * 1000 + 777);
    const std::string stamp = NewMessageID();
    ASSERT_TRUE(std::regex_match(stamp, form)) << stamp;
    const rtl::TDateTime made = clock.now();
    ASSERT_EQ(statusAt(stamp, made), StampStatus::Valid) << stamp;
    // The expiry second is the one that holds made + 15 minutes.
    int hour, minute, second, ms;
    rtl::DecodeTime(made, hour, minute, second, ms);
    const double untilSecondEnd = 15 * 60 * 1000.0 - ms;
    ASSERT_EQ(statusAt(stamp, made + untilSecondEnd / rtl::kMillisecondsPerDay), StampStatus::Valid)
        << stamp;
    ASSERT_EQ(statusAt(stamp, made + (untilSecondEnd + 1) / rtl::kMillisecondsPerDay),
              StampStatus::Expired)
        << stamp;
  }
}

TEST(SessionStampTest, FreshStampFromTheRealClockIsValid) {
  EXPECT_EQ(CheckSessionStamp(NewMessageID()).status, StampStatus::Valid);
}

TEST(SessionStampTest, AnyOneChangedDigitIsAltered) {
  const std::string stamp = "<14>250101000500000";
  const rtl::TDateTime before = at(2025, 1, 1, 0, 0, 0, 0);
  ASSERT_EQ(statusAt(stamp, before), StampStatus::Valid);
  for (std::size_t pos = 4; pos < stamp.size(); ++pos) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      if (digit == stamp[pos]) {
        continue;
      }
      std::string changed = stamp;
      changed[pos] = digit;
      EXPECT_EQ(statusAt(changed, before), StampStatus::Altered) << changed;
    }
  }
  // A changed check number, or one written with a leading zero that still reads as 14, and a
  // stamp pushed a day later in the digits only.
  EXPECT_EQ(statusAt("<15>250101000500000", before), StampStatus::Altered);
  EXPECT_EQ(statusAt("<014>250101000500000", before), StampStatus::Valid);
  EXPECT_EQ(statusAt("<14>250201000500000", before), StampStatus::Altered);
}

TEST(SessionStampTest, AlteredIsFoundBeforeTheDigitsAreRead) {
  // Digits that make no date, under a check number that does not match them: altered.
  EXPECT_EQ(statusAt("<0>25300212000000", at(2025, 1, 1, 0, 0, 0, 0)), StampStatus::Altered);
  EXPECT_EQ(statusAt("<14", at(2025, 1, 1, 0, 0, 0, 0)), StampStatus::Altered);
}

TEST(SessionStampTest, MalformedTextsAndImpossibleDates) {
  const rtl::TDateTime now = at(2025, 1, 1, 0, 0, 0, 0);
  const std::string malformed[] = {
      "",
      "250101000500000",
      "14>250101000500000",
      "<>250101000500000",
      "< 14>250101000500000",
      "<14 >250101000500000",
      "<-14>250101000500000",
      "<+14>250101000500000",
      "<0x0E>250101000500000",
      "<1a>250101000500000",
      "<0",  // no digits at all, so the sum 0 matches, but there is no date
      withMatchingCheck("2501010005"),       // shorter than twelve characters
      withMatchingCheck("25010100050"),      // still one short
      withMatchingCheck("25a101000500000"),  // a piece that is not a number
      withMatchingCheck("2501 1090500000"),  // a blank inside a piece
      withMatchingCheck("253002120000000"),  // 30 February
      withMatchingCheck("252902120000000"),  // 29 February 2025
      withMatchingCheck("253104120000000"),  // 31 April
      withMatchingCheck("250113120000000"),  // month 13
      withMatchingCheck("250100120000000"),  // month 0
      withMatchingCheck("250001120000000"),  // day 0
      withMatchingCheck("250101240000000"),  // hour 24
      withMatchingCheck("250101236000000"),  // minute 60
      withMatchingCheck("250101235960000"),  // second 60
  };
  for (const std::string& stamp : malformed) {
    const StampVerdict verdict = CheckSessionStamp(stamp, now);
    EXPECT_EQ(verdict.status, StampStatus::Malformed) << stamp;
    EXPECT_EQ(verdict.shownExpiry, "") << stamp;
  }
}

TEST(SessionStampTest, TrailingCharactersCountInTheSumButNotTheExpiry) {
  const rtl::TDateTime now = at(2025, 1, 1, 0, 0, 0, 0);
  // 29 February of a leap year with extra characters: valid when the check covers them all.
  const StampVerdict extra =
      CheckSessionStamp(withMatchingCheck("242902120000000xyz9"), at(2024, 2, 29, 11, 0, 0, 0));
  EXPECT_EQ(extra.status, StampStatus::Valid);
  EXPECT_DOUBLE_EQ(extra.expiry, at(2024, 2, 29, 12, 0, 0, 0));
  EXPECT_EQ(statusAt("<14>250101000500000xyz9", now), StampStatus::Altered);
  // Twelve digits are enough; the milliseconds are optional once the sum agrees.
  EXPECT_EQ(statusAt(withMatchingCheck("250101000500"), now), StampStatus::Valid);
  // Blanks and control characters around the digits are not part of them.
  EXPECT_EQ(statusAt("<14> \t250101000500000\r\n", now), StampStatus::Valid);
  // The digits follow the first ">" of the whole text.
  EXPECT_EQ(statusAt("<14>>250101000500000", now), StampStatus::Altered);
}

TEST(SessionStampTest, AnyTextIsJudgedWithoutHarm) {
  std::mt19937 random(31122024);
  const rtl::TDateTime now = at(2025, 1, 1, 0, 0, 0, 0);
  std::string noise(1 << 16, '\0');
  for (int round = 0; round < 200; ++round) {
    noise.resize(random() % (1 << 16));
    for (char& ch : noise) {
      ch = static_cast<char>(random() & 0xFF);
    }
    if (round % 2 == 0 && noise.size() > 4) {
      noise[0] = '<';  // reach the later steps more often
      noise[2] = '>';
    }
    const StampVerdict verdict = CheckSessionStamp(noise, now);
    if (verdict.status == StampStatus::Valid || verdict.status == StampStatus::Expired) {
      EXPECT_EQ(verdict.shownExpiry.size(), 17u);
    }
  }
  const std::string huge = "<5>" + std::string(16 << 20, '9') + std::string(1, '\0') + "\xFF";
  EXPECT_NE(CheckSessionStamp(huge, now).status, StampStatus::Valid);
}
