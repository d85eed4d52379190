#include "platform/web/path_mask.h"

#include <vector>

namespace web {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Matches one character against the set that starts after "[" at mask[pos]; sets `next` to the
// position after the closing "]". A set without "]" makes the whole mask fail.
bool matchSet(char c, std::string_view mask, std::size_t pos, std::size_t& next, bool& valid) {
  bool negate = false;
  if (pos < mask.size() && mask[pos] == '!') {
    negate = true;
    ++pos;
  }
  bool found = false;
  bool first = true;
  while (pos < mask.size() && (mask[pos] != ']' || first)) {
    first = false;
    char from = lower(mask[pos]);
    char to = from;
    if (pos + 2 < mask.size() && mask[pos + 1] == '-' && mask[pos + 2] != ']') {
      to = lower(mask[pos + 2]);
      pos += 2;
    }
    if (lower(c) >= from && lower(c) <= to)
      found = true;
    ++pos;
  }
  valid = pos < mask.size();
  next = pos + 1;
  return found != negate;
}

}  // namespace

bool MatchesMask(std::string_view text, std::string_view mask) {
  // Iterative matching with one remembered "*" position, so long texts cannot blow the stack.
  std::size_t t = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = ++m;
      starText = t;
      continue;
    }
    bool advanced = false;
    if (m < mask.size()) {
      if (mask[m] == '?') {
        ++m;
        advanced = true;
      } else if (mask[m] == '[') {
        std::size_t next = 0;
        bool valid = true;
        if (matchSet(text[t], mask, m + 1, next, valid)) {
          m = next;
          advanced = true;
        } else if (!valid) {
          return false;
        }
      } else if (lower(mask[m]) == lower(text[t])) {
        ++m;
        advanced = true;
      }
    }
    if (advanced) {
      ++t;
    } else if (starMask != std::string_view::npos) {
      m = starMask;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*')
    ++m;
  return m == mask.size();
}

}  // namespace web
