// Text helpers of the row writers.
#include <cstdio>

#include "gateway/pages/rows_detail.h"

namespace gateway::rows {

namespace {

char LowerAscii(char ch) {
  // Byte-wise, so the comparison does not depend on the locale.
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool MatchesAt(const std::string& text, std::size_t at, const std::string& pattern) {
  // A pattern running past the end of the text never matches.
  if (at + pattern.size() > text.size())
    return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (LowerAscii(text[at + i]) != LowerAscii(pattern[i]))
      return false;
  return true;
}

}  // namespace

std::string ReplaceIgnoringCase(const std::string& text, const std::string& pattern,
                                const std::string& replacement) {
  // An empty pattern would match at every position without moving on, so the text is returned
  // unchanged.
  if (pattern.empty())
    return text;
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    // Letters are compared in lower case, so "<#imageid>" also replaces "<#ImageID>".
    if (MatchesAt(text, at, pattern)) {
      result += replacement;
      at += pattern.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

std::string ScriptStringText(const std::string& text) {
  std::string result;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool special = byte < 0x20 || byte == 0x7F || ch == '\'' || ch == '"' || ch == '\\' ||
                         ch == '<' || ch == '>' || ch == '&';
    if (!special) {
      result += ch;
      continue;
    }
    char escaped[5];
    // Five bytes hold \x, two hex digits and the terminator: "<" becomes \x3C; bytes from 0x80 up
    // pass unchanged.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
    result += escaped;
  }
  return result;
}

}  // namespace gateway::rows
