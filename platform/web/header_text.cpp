/*
 * Copies the text byte by byte, dropping CR, LF and NUL and keeping every other byte.
 */
#include "platform/web/header_text.h"

namespace web {

std::string HeaderSafe(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n' && c != '\0')
      clean += c;
  }
  return clean;
}

}  // namespace web
