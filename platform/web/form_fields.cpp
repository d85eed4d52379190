#include "platform/web/form_fields.h"

namespace web {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

std::string DecodeFormText(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0')
      break;
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      decoded += '%';
      ++i;
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      // A "%" without two hex digits after it is kept: the original framework raised a
      // conversion error here and answered its error page, which helps nobody.
      decoded += c;
    }
  }
  return decoded;
}

TStrings SplitFields(std::string_view text, std::string_view separators, std::string_view skipped,
                     bool decode) {
  // A NUL byte ends the text.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    text = text.substr(0, nul);
  const auto isSeparator = [&](char c) {
    return isLineBreak(c) || separators.find(c) != std::string_view::npos;
  };
  const auto isSkipped = [&](char c) {
    return isLineBreak(c) || skipped.find(c) != std::string_view::npos;
  };

  TStrings fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isSkipped(text[pos]))
      ++pos;
    if (pos >= text.size())
      break;
    std::string field;
    if (text[pos] == '"') {
      // A field that begins with a quote is the quoted text without its quotes.
      const auto close = text.find('"', pos + 1);
      const auto end = close == std::string_view::npos ? text.size() : close;
      field.assign(text.substr(pos + 1, end - pos - 1));
      pos = end;
      // What follows the closing quote up to the next separator is not part of any field.
      while (pos < text.size() && !isSeparator(text[pos]))
        ++pos;
    } else {
      const std::size_t start = pos;
      bool ended = false;
      while (pos < text.size() && !isSeparator(text[pos])) {
        if (text[pos] == '"') {
          // A quote further in keeps the quoted run (separators inside do not split) and ends
          // the field right after the closing quote.
          const auto close = text.find('"', pos + 1);
          pos = close == std::string_view::npos ? text.size() : close + 1;
          field.assign(text.substr(start, pos - start));
          while (pos < text.size() && !isSeparator(text[pos]))
            ++pos;
          ended = true;
          break;
        }
        ++pos;
      }
      if (!ended)
        field.assign(text.substr(start, pos - start));
    }
    if (pos < text.size())
      ++pos;  // the separator
    if (field.empty())
      continue;
    fields.Add(decode ? DecodeFormText(field) : std::move(field));
  }
  return fields;
}

TStrings ParseQueryFields(std::string_view query) {
  return SplitFields(query, "&", "", true);
}

TStrings ParseContentFields(std::string_view content) {
  return SplitFields(content, "&", "", true);
}

TStrings ParseCookieFields(std::string_view cookie) {
  return SplitFields(cookie, ";", " ", false);
}

}  // namespace web
