// Fuzz input as results-server reply cells: the bytes split at the field separator, as the reply
// reader leaves them (cell 0 first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/talvenorchatunit.h"

namespace fuzz_support {

inline TStringarray ReplyCells(const std::uint8_t* data, std::size_t size) {
  TStringarray reply(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == talvenorchat::kFS)
      reply.emplace_back();
    else
      reply.back() += c;
  }
  return reply;
}

}  // namespace fuzz_support
