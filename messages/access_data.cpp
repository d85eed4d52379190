/*
 * Signs, checks and encodes access data with libsodium's Ed25519. Signing and checking both put
 * the same context text in front of the signed part through SignedMessage(). CheckAccessData()
 * tests the shape, then the signature, then the expiry stamp, and returns at the first failure.
 */
#include "messages/access_data.h"

#include <sodium.h>

#include <stdexcept>

namespace access_data {

namespace {

// Signed in front of fields 1 to 7, so that a signature of this server over anything else
// never passes for access data.
constexpr std::string_view kSignatureContext = "corvane-access-2|";
constexpr std::size_t kSignedFields = 7;
constexpr std::size_t kValidUntilField = 4;  // from 0

std::string SignedMessage(std::string_view signedPart) {
  return std::string(kSignatureContext) + std::string(signedPart);
}

// Always returns at least one part and keeps empty ones: "a||b" gives "a", "", "b".
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

bool Digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// Expects digits only, as checked by Digits(); it is only given two or four of them.
int Number(std::string_view text) {
  int value = 0;
  for (char c : text)
    value = value * 10 + (c - '0');
  return value;
}

}  // namespace

void InitSodium() {
  // sodium_init() returns 0 on a first start and 1 when already started; only a negative value is
  // a failure.
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
}

SigningKey KeyPairFromSeed(const Seed& seed) {
  InitSodium();
  SigningKey key;
  crypto_sign_seed_keypair(key.publicKey.data(), key.secretKey.data(), seed.data());
  return key;
}

std::string SignAccessData(const std::string& signedPart, const SigningKey& key) {
  InitSodium();
  const std::string message = SignedMessage(signedPart);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secretKey.data());
  char hex[crypto_sign_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, signature, sizeof signature);
  return signedPart + "|" + hex;
}

Verdict CheckAccessData(std::string_view accessData, const PublicKey& publicKey,
                        rtl::TDateTime now) {
  Verdict verdict;
  if (accessData.empty())
    return verdict;
  // Empty input stays Missing. From here every early return reports Malformed unless a later step
  // sets another status.
  verdict.status = Status::Malformed;
  // Calls sodium_init() directly rather than InitSodium(), so a failed start gives Malformed and
  // no exception.
  if (sodium_init() < 0)
    return verdict;
  // The signature is the text after the last "|". The rest must split into exactly seven fields.
  const std::size_t lastBar = accessData.rfind('|');
  if (lastBar == std::string_view::npos)
    return verdict;
  const std::string_view signedPart = accessData.substr(0, lastBar);
  const std::string_view hex = accessData.substr(lastBar + 1);
  std::vector<std::string> fields = Split(signedPart, '|');
  if (fields.size() != kSignedFields || hex.size() != crypto_sign_BYTES * 2)
    return verdict;
  unsigned char signature[crypto_sign_BYTES];
  std::size_t length = 0;
  if (sodium_hex2bin(signature, sizeof signature, hex.data(), hex.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != sizeof signature)
    return verdict;
  const std::string message = SignedMessage(signedPart);
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), publicKey.data()) != 0) {
    verdict.status = Status::Altered;
    return verdict;
  }
  rtl::TDateTime validUntil = 0;
  if (!ReadAccessStamp(fields[kValidUntilField], validUntil))
    return verdict;  // signed, yet unreadable: only a leaked key makes such data
  // Equal times pass: the data is valid up to and including its valid-until instant.
  if (now > validUntil) {
    verdict.status = Status::Expired;
    return verdict;
  }
  verdict.status = Status::Valid;
  verdict.fields = std::move(fields);
  return verdict;
}

std::string NewSessionValue() {
  InitSodium();
  unsigned char value[16];
  // Sixteen random bytes give the 32 hexadecimal digits of field 7. The buffer holds one more byte
  // for the terminating NUL that sodium_bin2hex writes.
  randombytes_buf(value, sizeof value);
  char hex[sizeof value * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, value, sizeof value);
  return hex;
}

bool ReadAccessStamp(std::string_view text, rtl::TDateTime& value) {
  // Characters 0-3 are the year and 4-5 the month, then day, hour, minutes and seconds in pairs.
  // The TryEncode calls reject days and times that do not exist.
  if (text.size() != 14 || !Digits(text))
    return false;
  const int month = Number(text.substr(4, 2));
  rtl::TDateTime date = 0, time = 0;
  if (month < 1 || month > 12 ||
      !rtl::TryEncodeDate(Number(text.substr(0, 4)), month, Number(text.substr(6, 2)), date) ||
      !rtl::TryEncodeTime(Number(text.substr(8, 2)), Number(text.substr(10, 2)),
                          Number(text.substr(12, 2)), 0, time))
    return false;
  value = date + time;
  return true;
}

std::string KeyText(const std::array<unsigned char, 32>& key) {
  char text[32 * 2 + 1];
  sodium_bin2hex(text, sizeof text, key.data(), key.size());
  return text;
}

bool ReadKeyText(std::string_view text, std::array<unsigned char, 32>& key) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return false;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  std::size_t length = 0;
  // Decodes into a local array first, so key stays untouched unless the trimmed text is exactly 64
  // hexadecimal digits.
  std::array<unsigned char, 32> read{};
  if (text.size() != key.size() * 2 ||
      sodium_hex2bin(read.data(), read.size(), text.data(), text.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != key.size())
    return false;
  key = read;
  return true;
}

}  // namespace access_data
