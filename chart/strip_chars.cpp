/*
 * Removes chosen bytes from a string, one byte value per pass, with each pass copying what remains
 * into a new string.
 */
#include "chart/strip_chars.h"

namespace plotserve {

std::string StripChar(std::string_view S, char C) {
  std::string kept;
  kept.reserve(S.size());
  for (const char c : S) {
    if (c != C) {
      kept += c;
    }
  }
  return kept;
}

std::string StripChars(std::string_view S, std::string_view Chars) {
  std::string result(S);
  for (const char c : Chars) {
    result = StripChar(result, c);
  }
  return result;
}

}  // namespace plotserve
