// Feeds arbitrary bytes to the access-data check as the gateway and the results server meet it
// (the decoded "ACCESS" field of a request), and to the key and stamp readers. No input may
// crash them, and only the access data signed here may ever be judged valid.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "messages/access_data.h"
#include "platform/rtl/datetime.h"

namespace {

const access_data::SigningKey& Key() {
  static const access_data::SigningKey key = [] {
    access_data::Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
      seed[i] = static_cast<unsigned char>(i * 11 + 5);
    return access_data::KeyPairFromSeed(seed);
  }();
  return key;
}

const std::string& Genuine() {
  static const std::string genuine = access_data::SignAccessData(
      "labadmin|Alex Reid|9|20261214100000|20261214220000|30|0123456789abcdef0123456789abcdef",
      Key());
  return genuine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const rtl::TDateTime now = rtl::EncodeDate(2026, 12, 14) + 0.5;
  const access_data::Verdict verdict = access_data::CheckAccessData(input, Key().publicKey, now);
  if (verdict.status == access_data::Status::Valid &&
      (input != Genuine() || verdict.fields.size() != 7))
    std::abort();
  std::array<unsigned char, 32> key{};
  access_data::ReadKeyText(input, key);
  rtl::TDateTime stamp = 0;
  access_data::ReadAccessStamp(input, stamp);
  return 0;
}
