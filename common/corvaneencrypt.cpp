#include "common/corvaneencrypt.h"

#include <array>
#include <atomic>
#include <random>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

namespace {

// The standard Base64 alphabet, then the padding character as entry 64.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr std::uint8_t kPadding = 64;
constexpr std::uint8_t kInvalid = 99;

// Printable characters that are not data characters. Left out: the single quote and the
// backslash (a stamped token stands inside a single-quoted script string of an onclick
// attribute), the percent sign (a bare "%" in a query string fails URL decoding) and the double
// quote (attribute values). The decoder reads each filler as padding, and a token that loses
// its trailing fillers on the way still decodes to the same bytes.
constexpr std::string_view kFillers = " !#$&()*,-.:;<=>?@[]^_`{|}~";
static_assert(kFillers.size() == 27);

constexpr std::array<std::uint8_t, 256> buildDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) {
    entry = kInvalid;
  }
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

// Built at compile time: read-only for the life of the process, so every thread may read it
// at any time, even before start-up has run.
constexpr std::array<std::uint8_t, 256> kDecodeTable = buildDecodeTable();

constexpr bool fillersAreNeverData() {
  for (const char c : kFillers) {
    if (kDecodeTable[static_cast<unsigned char>(c)] < kPadding) {
      return false;
    }
  }
  return true;
}
static_assert(fillersAreNeverData());

std::atomic<std::uint8_t> gatewayKey{kBuiltInGatewayKey};

// The filler draws need not be reproducible; one generator per thread needs no lock.
char randomFiller() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kFillers.size() - 1);
  return kFillers[pick(generator)];
}

}  // namespace

std::uint8_t GatewayKey() {
  return gatewayKey.load(std::memory_order_relaxed);
}

void SetGatewayKey(std::uint8_t key) {
  gatewayKey.store(key, std::memory_order_relaxed);
}

void InitDecodeTable() {}

std::string EncodeTriplet(std::string_view group, std::uint8_t key) {
  const std::size_t count = group.size() < 3 ? group.size() : 3;
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    acc = (acc << 8) | (static_cast<std::uint8_t>(group[i]) ^ key);
  }
  acc <<= (3 - count) * 8;
  std::string out(4, 'A');
  for (int i = 0; i < 4; ++i) {
    out[i] = kAlphabet[(acc >> (18 - 6 * i)) & 0x3F];
  }
  if (count == 1) {
    out[3] = randomFiller();
    out[2] = randomFiller();
  } else if (count == 2) {
    out[3] = randomFiller();
  }
  return out;
}

TDecodedGroup DecodeQuad(std::string_view group, std::uint8_t key) {
  std::uint32_t acc = 0;
  int firstPadding = 0;  // 1-based; 0 when the group has none
  for (int position = 1; position <= 4; ++position) {
    std::uint8_t value = kPadding;  // missing characters count as padding
    if (static_cast<std::size_t>(position) <= group.size()) {
      value = kDecodeTable[static_cast<unsigned char>(group[position - 1])];
      if (value == kInvalid) {
        value = kPadding;
      }
    }
    if (value < kPadding) {
      acc |= static_cast<std::uint32_t>(value) << (24 - 6 * position);
    } else if (firstPadding == 0) {
      firstPadding = position;
    }
  }
  TDecodedGroup decoded;
  decoded.bytes[0] = static_cast<std::uint8_t>((acc >> 16) ^ key);
  decoded.bytes[1] = static_cast<std::uint8_t>((acc >> 8) ^ key);
  decoded.bytes[2] = static_cast<std::uint8_t>(acc ^ key);
  decoded.count = firstPadding == 0 ? 3 : (firstPadding >= 2 ? firstPadding - 2 : 0);
  return decoded;
}

std::string EncodeText(std::string_view text, std::uint8_t key) {
  // An empty text gives an empty token. A group of four "A" would decode to three bytes equal
  // to the key, so an empty access text would come back as three bytes of junk.
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < text.size(); at += 3) {
    out += EncodeTriplet(text.substr(at, 3), key);
  }
  return out;
}

std::string DecodeText(std::string_view text, std::uint8_t key) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const TDecodedGroup group = DecodeQuad(text.substr(at, 4), key);
    out.append(reinterpret_cast<const char*>(group.bytes), static_cast<std::size_t>(group.count));
  }
  return out;
}

std::string MakeStampedToken(std::string_view text) {
  std::string plain;
  plain.reserve(text.size() + 16);
  plain += '<';
  plain += text;
  plain += '>';
  plain += rtl::FormatDateTime("yyyymmddhhnnss", rtl::Now());
  return EncodeText(plain, GatewayKey());
}
