// The fixed text that stands in a log line or a diagnostic page for a value that must not be
// shown (password, security code, session stamp or message identifier, access token or access
// text, a patient's identifying details). It does not depend on the value.
#pragma once

#include <cstddef>
#include <string>

namespace gateway {

inline constexpr const char* kMask = "*****";

// The mask followed by the value's length in bytes ("*****(12)"): for the cells of a
// results-server frame in the log, where the length helps to tell a transport fault (a cut or
// merged cell) from a good frame without showing what the cell holds. Never for identifiers,
// access data, passwords or codes, whose length is not to be shown either.
inline std::string MaskedWithLength(std::size_t length) {
  return std::string(kMask) + "(" + std::to_string(length) + ")";
}

}  // namespace gateway
