// The two character-stripping functions the chart extension carries beside the common string
// helpers.
#pragma once

#include <string>
#include <string_view>

namespace plotserve {

// S without every occurrence of the byte C (case-sensitive).
std::string StripChar(std::string_view S, char C);

// S without every byte that occurs in Chars, stripped one character of Chars after the other;
// the same result as the common StripChars.
std::string StripChars(std::string_view S, std::string_view Chars);

}  // namespace plotserve
