/*
 * Provides ASCII-only helpers over byte strings. Trimming drops bytes up to 32 at either end, and
 * case changes and comparisons touch only a-z and A-Z, whatever the locale. Positions given to or
 * answered by Pos and Copy count from 1, and SplitLines and JoinLines convert between a text and
 * its lines.
 */
#include "platform/rtl/text.h"

#include <algorithm>

namespace rtl {
namespace {

bool isTrimmed(char c) {
  // The unsigned cast stops bytes of 128 and above, which would be negative as a signed char, from
  // counting as trimmed.
  return static_cast<unsigned char>(c) <= 32;
}

char toUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char toLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Trim(std::string_view text) {
  return TrimRight(TrimLeft(text));
}

std::string TrimLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isTrimmed(text[start]))
    ++start;
  return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && isTrimmed(text[end - 1]))
    --end;
  return std::string(text.substr(0, end));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), toUpper);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), toLower);
  return result;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Bytes compare unsigned after upper-casing, so bytes above 127 sort after every ASCII letter;
    // when one text is a prefix of the other, the shorter sorts first, so "ab" against "ABC" gives
    // -1.
    const auto ca = static_cast<unsigned char>(toUpper(a[i]));
    const auto cb = static_cast<unsigned char>(toUpper(b[i]));
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

std::size_t Pos(std::string_view sub, std::string_view text) {
  if (sub.empty())
    return 0;
  const std::size_t at = text.find(sub);
  // find is 0-based, hence the +1: "b" in "abc" gives 2.
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string Copy(std::string_view text, std::int64_t index, std::int64_t count) {
  if (count < 1)
    return {};
  if (index < 1)
    index = 1;  // the count is not shortened
  const auto length = static_cast<std::int64_t>(text.size());
  if (index > length)
    return {};
  // Copy("hello", 4, 10) has 5 - 4 + 1 = 2 bytes available and gives "lo"; Copy("hello", 0, 3)
  // starts at 1 and gives "hel".
  const std::int64_t available = length - index + 1;
  return std::string(text.substr(static_cast<std::size_t>(index - 1),
                                 static_cast<std::size_t>(std::min(count, available))));
}

std::vector<std::string> SplitLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      ++i;
      // A CR directly followed by LF is one break, so "a\r\nb\n" gives "a" and "b", while "a\n\nb"
      // gives "a", "" and "b".
      if (c == '\r' && i < text.size() && text[i] == '\n')
        ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // Only text after the last break makes a final line, so an empty text gives no lines.
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace rtl
