// The access-token scrambler: Base64 with every byte combined with a one-byte key, and random
// filler characters in place of the "=" padding of a short final group. It keeps the access
// text from being read or edited as plain text in a page; it is not a cipher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The built-in key of the gateway; the process key (GatewayKey) starts with it.
constexpr std::uint8_t kBuiltInGatewayKey = 0x5A;

// The key every call site of the gateway passes. A setting may replace it once at start-up,
// before any token is made (tokens made under one key do not decode under another).
std::uint8_t GatewayKey();
void SetGatewayKey(std::uint8_t key);

// One decoded group of four characters: `count` (0 to 3) of the three bytes are valid.
struct TDecodedGroup {
  int count = 0;
  std::uint8_t bytes[3] = {0, 0, 0};
};

// Kept for start-up code: the decode table is built when the program is compiled, so decoding
// works before and without this call.
void InitDecodeTable();

// Four characters for a group of 0 to 3 bytes (only the first 3 bytes of `group` count).
std::string EncodeTriplet(std::string_view group, std::uint8_t key);

// The bytes of a group of up to 4 characters (missing or unknown characters read as padding).
TDecodedGroup DecodeQuad(std::string_view group, std::uint8_t key);

// 4 characters per started group of 3 bytes; an empty text gives an empty token, so that
// every text, the empty one included, decodes back to itself.
std::string EncodeText(std::string_view text, std::uint8_t key);

// The bytes of every group joined. Accepts any text and never raises.
std::string DecodeText(std::string_view text, std::uint8_t key);

// EncodeText("<" + text + ">" + the local time as "yyyymmddhhnnss", GatewayKey()).
std::string MakeStampedToken(std::string_view text);
