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

// Walks the fields of `text` as SplitFields describes them and hands each non-empty field, as a
// view into the text, to `visit`; stops early when `visit` answers false. Splitting and counting
// share this walk, so that a count always agrees with the list the split would build.
template <class Visit>
void forEachField(std::string_view text, std::string_view separators, std::string_view skipped,
                  Visit visit) {
  // A NUL byte ends the text.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    text = text.substr(0, nul);
  const auto isSeparator = [&](char c) {
    return isLineBreak(c) || separators.find(c) != std::string_view::npos;
  };
  const auto isSkipped = [&](char c) {
    return isLineBreak(c) || skipped.find(c) != std::string_view::npos;
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isSkipped(text[pos]))
      ++pos;
    if (pos >= text.size())
      break;
    std::string_view field;
    if (text[pos] == '"') {
      // A field that begins with a quote is the quoted text without its quotes.
      const auto close = text.find('"', pos + 1);
      const auto end = close == std::string_view::npos ? text.size() : close;
      field = text.substr(pos + 1, end - pos - 1);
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
          field = text.substr(start, pos - start);
          while (pos < text.size() && !isSeparator(text[pos]))
            ++pos;
          ended = true;
          break;
        }
        ++pos;
      }
      if (!ended)
        field = text.substr(start, pos - start);
    }
    if (pos < text.size())
      ++pos;  // the separator
    if (field.empty())
      continue;
    if (!visit(field))
      return;
  }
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

std::size_t CountFields(std::string_view text, std::string_view separators,
                        std::string_view skipped, std::size_t stopAfter) {
  std::size_t count = 0;
  forEachField(text, separators, skipped, [&](std::string_view) { return ++count < stopAfter; });
  return count;
}

TStrings SplitFields(std::string_view text, std::string_view separators, std::string_view skipped,
                     bool decode) {
  // The list is made the size it ends with, so that its memory is the entries and no more.
  TStrings fields;
  fields.Reserve(CountFields(text, separators, skipped));
  forEachField(text, separators, skipped, [&](std::string_view field) {
    fields.Add(decode ? DecodeFormText(field) : std::string(field));
    return true;
  });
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

bool HasTooManyFormFields(std::string_view query, std::string_view content) {
  return CountFields(query, "&", "", kMaxFormFields + 1) > kMaxFormFields ||
         CountFields(content, "&", "", kMaxFormFields + 1) > kMaxFormFields;
}

}  // namespace web
