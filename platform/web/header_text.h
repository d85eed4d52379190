// Text bound for a response header line.
#pragma once

#include <string>
#include <string_view>

namespace web {

// The text without CR, LF and NUL: a value taken from a request could otherwise start a header
// (or a body) of its own.
std::string HeaderSafe(std::string_view text);

}  // namespace web
