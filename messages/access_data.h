// The access data that the results server hands out at logon (reply cell 11) and that every
// later request brings back, scrambled, in the "ACCESS" field. Fields separated by "|":
//   1 user name, 2 full name, 3 access levels separated by byte 253, 4 issued at and
//   5 valid until (both "yyyymmddhhnnss", the server's local time), 6 days left before the
//   password expires, 7 a random value of this logon alone (32 hexadecimal digits), so that two
//   logons never share access data, also within one second, 8 the signature: Ed25519 (libsodium
//   crypto_sign, detached) over fields 1 to 7, in hexadecimal.
// The results server signs with its private key; the server and the gateway check with the
// public key, so the gateway can trust the levels without being able to make access data.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/datetime.h"

namespace access_data {

// The private key is kept as the 32-byte seed it is derived from.
using Seed = std::array<unsigned char, 32>;
using PublicKey = std::array<unsigned char, 32>;

struct SigningKey {
  std::array<unsigned char, 64> secretKey{};
  PublicKey publicKey{};
};

// The key pair of a seed; the same seed always gives the same pair.
SigningKey KeyPairFromSeed(const Seed& seed);

// Fields 1 to 7 joined by "|" (the signed part) followed by "|" and its signature.
std::string SignAccessData(const std::string& signedPart, const SigningKey& key);

enum class Status { Valid, Missing, Malformed, Altered, Expired };

struct Verdict {
  Status status = Status::Missing;
  // Fields 1 to 7 (index 0 is the user name); filled when Valid.
  std::vector<std::string> fields;
};

// Judges access data at the local time `now`: its signature against `publicKey`, then its
// validity (field 5). Never throws.
Verdict CheckAccessData(std::string_view accessData, const PublicKey& publicKey,
                        rtl::TDateTime now);

// A new random value for field 7: 32 hexadecimal digits.
std::string NewSessionValue();

// Reads a "yyyymmddhhnnss" local time; false for a text that is no such time.
bool ReadAccessStamp(std::string_view text, rtl::TDateTime& value);

// A key as 64 hexadecimal digits, and back (blanks and line ends around it are ignored).
std::string KeyText(const std::array<unsigned char, 32>& key);
bool ReadKeyText(std::string_view text, std::array<unsigned char, 32>& key);

inline constexpr char kLevelSeparator = '\xFD';

// Starts libsodium once; raises std::runtime_error when it cannot start. Safe from any thread.
void InitSodium();

}  // namespace access_data
