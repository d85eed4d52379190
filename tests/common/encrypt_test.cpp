/*
 * Tests a keyed base64-style codec. EncodeText turns each 3-byte triplet into a 4-character group,
 * combined with a one-byte key, and DecodeText reverses it. MakeStampedToken wraps a text with the
 * second it was made and encodes it under the process-wide gateway key. The tests cover round
 * trips for every length up to 64, the random printable fillers that replace '=' in a short final
 * group, and how decoding tolerates lost or odd padding. They also cover the per-group helpers
 * DecodeQuad and EncodeTriplet.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/corvaneencrypt.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

namespace {

using namespace std::string_literals;

// The 64 characters of the standard base64 alphabet; isData tells data characters from fillers.
const std::string kDataCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isData(char c) {
  return kDataCharacters.find(c) != std::string::npos;
}

// Every byte value 0..255 can be drawn, so round trips also cover NUL and high bytes.
std::string randomText(std::mt19937& generator, std::size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(length, '\0');
  for (auto& c : text) {
    c = static_cast<char>(byte(generator));
  }
  return text;
}

TEST(EncryptTest, DecodeOfEncodeGivesEveryTextBack) {
  std::mt19937 generator(20050112);
  // Keys at both ends of the byte range and the gateway key in use.
  for (int key : {0x00, 0x5A, 0xFF, static_cast<int>(GatewayKey())}) {
    for (std::size_t length = 0; length <= 64; ++length) {
      for (int round = 0; round < 8; ++round) {
        const std::string text = randomText(generator, length);
        const std::string token = EncodeText(text, static_cast<std::uint8_t>(key));
        ASSERT_EQ(DecodeText(token, static_cast<std::uint8_t>(key)), text)
            << "length " << length << " key " << key;
      }
    }
  }
}

TEST(EncryptTest, FinalGroupCarriesFillersInPlaceOfPadding) {
  for (std::size_t length = 1; length <= 12; ++length) {
    const std::string token = EncodeText(std::string(length, 'q'), 0x5A);
    // Rounds up to whole groups: length 4 gives (4+2)/3*4 = 8 characters.
    ASSERT_EQ(token.size(), (length + 2) / 3 * 4);
    // Characters of the final group with no data behind them: length 4 gives 4%3 = 1, so (3-1)%3 =
    // 2 fillers; length 3 gives 0.
    const std::size_t fillers = (3 - length % 3) % 3;
    for (std::size_t i = 0; i < token.size(); ++i) {
      const bool fillerPlace = i >= token.size() - fillers;
      EXPECT_EQ(isData(token[i]), !fillerPlace) << "length " << length << " at " << i;
      if (fillerPlace) {
        // A filler is printable ASCII but never a single quote, backslash, double quote or percent
        // sign.
        EXPECT_TRUE(token[i] >= 32 && token[i] <= 126 && token[i] != '\'' && token[i] != '\\' &&
                    token[i] != '"' && token[i] != '%')
            << token;
      }
    }
  }
}

TEST(EncryptTest, FillerDrawsUseManyDistinctCharacters) {
  std::string seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string token = EncodeText("x", 1);
    // One input byte gives a 4-character token whose last two characters are fillers.
    for (char c : token.substr(2)) {
      if (seen.find(c) == std::string::npos) {
        seen += c;
      }
    }
  }
  // Across 2000 draws the fillers must show exactly 27 distinct characters.
  EXPECT_EQ(seen.size(), 27u) << seen;
}

TEST(EncryptTest, EmptyTextGivesAnEmptyTokenAndFourAAreThreeKeyBytes) {
  EXPECT_EQ(EncodeText("", 0x33), "");
  EXPECT_EQ(DecodeText("", 0x33), "");
  // A group of all-zero data decodes to the key byte three times, and three key bytes encode back
  // to "AAAA".
  EXPECT_EQ(DecodeText("AAAA", 0x33), "\x33\x33\x33");
  EXPECT_EQ(EncodeText("\x33\x33\x33", 0x33), "AAAA");
}

TEST(EncryptTest, KeyZeroIsPlainBase64) {
  EXPECT_EQ(EncodeText("Man", 0), "TWFu");
  EXPECT_EQ(DecodeText("TWFu", 0), "Man");
  EXPECT_EQ(EncodeText("Ma", 0).substr(0, 3), "TWE");
  EXPECT_EQ(DecodeText("TWE=", 0), "Ma");
  EXPECT_EQ(DecodeText("TQ==", 0), "M");
}

TEST(EncryptTest, DecodeReadsLostFillersEqualsSignsAndStrangeCharactersAsPadding) {
  // 13 bytes are four full triplets and one leftover byte, so the final group has 2 data
  // characters and 2 fillers.
  const std::string expected = "access|1|2|34";  // 13 bytes: the last group has 2 fillers
  const std::string token = EncodeText(expected, 0x5A);
  const std::string stem = token.substr(0, token.size() - 2);
  // A leading group with padding in its first or second place decodes to nothing and is passed
  // over, so the real token after it still decodes in full.
  const struct {
    std::string token, expected;
  } cases[] = {
      {stem, expected},                // fillers lost: last group of 2 characters
      {stem + "=", expected},          // last group of 3 characters
      {stem + "==", expected},         // "=" in place of the fillers
      {stem + "\x01\xff"s, expected},  // bytes outside the alphabet
      {"=AAA" + token, expected},      // a group with padding first gives nothing
      {"A"
       "\x80"
       "AA" +
           token,
       expected},  // padding second gives nothing
      {"\0\0\0\0"s + token, expected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeText(c.token, 0x5A), c.expected);
  }
}

TEST(EncryptTest, DecodeQuadCountsBytesUpToTheFirstPadding) {
  const struct {
    std::string group;
    int count;
  } cases[] = {
      {"TWFu", 3}, {"TWF=", 2}, {"TW==", 1}, {"T===", 0}, {"====", 0}, {"TWF", 2},
      {"TW", 1},   {"T", 0},    {"", 0},     {"T=Fu", 0}, {"TW=u", 1}, {"TWFuX", 3},
  };
  // A count covers only the characters before the first padding: "TW=u" has two, so it gives 1
  // byte, and "T=Fu" has one, so it gives 0. Characters past the fourth are ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeQuad(c.group, 0).count, c.count) << c.group;
  }
  const TDecodedGroup man = DecodeQuad("TWFu", 0);
  EXPECT_EQ(std::string(man.bytes, man.bytes + 3), "Man");
}

TEST(EncryptTest, EncodeTripletUsesOnlyTheFirstThreeBytes) {
  EXPECT_EQ(EncodeTriplet("Man and more", 0), "TWFu");
  EXPECT_EQ(EncodeTriplet("", 0x77), "AAAA");
}

// Every prefix of all 256 byte values must decode within 3 bytes per started group: cut 5 allows
// (5+3)/4*3 = 6.
TEST(EncryptTest, DecodeAcceptsEveryByteWithoutReadingPastTheText) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    const std::string out = DecodeText(std::string_view(all).substr(0, cut), 0x5A);
    EXPECT_LE(out.size(), (cut + 3) / 4 * 3);
  }
}

TEST(EncryptTest, StampedTokenHoldsTheTextAndTheSecondItWasMade) {
  // The installed manual clock fixes the stamp; the stamp holds whole seconds, so the 7
  // milliseconds never show.
  rtl::ManualClock clock(rtl::EncodeDate(2005, 1, 12) + rtl::EncodeTime(16, 30, 5, 7));
  clock.install();
  const std::string first = MakeStampedToken("img42");
  clock.advanceMilliseconds(1000);
  const std::string second = MakeStampedToken("img42");
  EXPECT_NE(first, second);
  EXPECT_EQ(DecodeText(first, GatewayKey()), "<img42>20050112163005");
  EXPECT_EQ(DecodeText(second, GatewayKey()), "<img42>20050112163006");
}

TEST(EncryptTest, GatewayKeyStartsAsTheBuiltInKeyAndCanBeReplaced) {
  EXPECT_EQ(GatewayKey(), kBuiltInGatewayKey);
  // The key is process-wide, so the built-in key is put back for later tests.
  SetGatewayKey(0x21);
  EXPECT_EQ(DecodeText(MakeStampedToken("t"), 0x21).substr(0, 3), "<t>");
  SetGatewayKey(kBuiltInGatewayKey);
}

}  // namespace
