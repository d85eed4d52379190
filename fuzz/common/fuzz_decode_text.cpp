// Any text decodes without reading outside it, to at most three bytes per started group of
// four; a decoded text encodes back to a token that decodes to it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/corvaneencrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t key = data[0];
  const std::string_view token(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string plain = DecodeText(token, key);
  if (plain.size() > (token.size() + 3) / 4 * 3) {
    std::abort();
  }
  if (!plain.empty() && DecodeText(EncodeText(plain, key), key) != plain) {
    std::abort();
  }
  return 0;
}
