/*
 * Substring helpers that split a string at the first occurrence of a delimiter, count matches,
 * replace and strip bytes. firstOf treats an empty delimiter as absent, so StrBefore then returns
 * all of S and StrAfter nothing.
 */
#include "common/KtStringManip.h"

namespace {

constexpr auto npos = std::string_view::npos;

// 0-based index of the first Sub in S, npos when absent; an empty Sub is never found.
std::size_t firstOf(std::string_view S, std::string_view Sub) {
  return Sub.empty() ? npos : S.find(Sub);
}

}  // namespace

std::string StrBefore(std::string_view S, std::string_view D) {
  const std::size_t at = firstOf(S, D);
  return std::string(at == npos ? S : S.substr(0, at));
}

std::string StrAfter(std::string_view S, std::string_view D) {
  const std::size_t at = firstOf(S, D);
  return at == npos ? std::string() : std::string(S.substr(at + D.size()));
}

int StrCount(std::string_view S, std::string_view Sub) {
  int count = 0;
  // Matches are counted without overlap: "aaaa" holds "aa" twice. An empty Sub counts 0, because
  // firstOf returns npos, so the loop cannot stall.
  for (std::size_t at = firstOf(S, Sub); at != npos; at = S.find(Sub, at + Sub.size())) {
    ++count;
  }
  return count;
}

std::string StripChars(std::string_view S, std::string_view Chars) {
  // One pass with a 256-entry table indexed by the unsigned byte, so bytes above 127 index
  // correctly.
  bool listed[256] = {};
  for (const char c : Chars) {
    listed[static_cast<unsigned char>(c)] = true;
  }
  std::string kept(S.size(), '\0');
  std::size_t length = 0;
  for (const char c : S) {
    if (!listed[static_cast<unsigned char>(c)]) {
      kept[length++] = c;
    }
  }
  kept.resize(length);
  return kept;
}

std::string StrBetween(std::string_view S, std::string_view L, std::string_view R) {
  // StrBetween("a[b]c", "[", "]") gives "b"; a missing L gives an empty string.
  return StrBefore(StrAfter(S, L), R);
}

std::string StrReplaceAll(std::string_view S, std::string_view Old, std::string_view New) {
  // An empty Old would match at every position without advancing, so S is returned unchanged.
  if (Old.empty()) {
    return std::string(S);
  }
  std::string result;
  result.reserve(S.size());
  std::size_t from = 0;
  // Each search starts behind the last match in S, so New is never searched.
  for (std::size_t at = S.find(Old); at != npos; at = S.find(Old, from)) {
    result.append(S.substr(from, at - from));
    result.append(New);
    from = at + Old.size();
  }
  result.append(S.substr(from));
  return result;
}

std::string StrField(std::string_view S, char C, std::int32_t N) {
  if (C == '\0' || S.empty() || N < 1) {
    return {};
  }
  std::size_t fieldStart = 0;
  // StrField("a,b,c", ',', 2) skips one comma, starts at index 2 and returns "b"; an N past the
  // last field returns empty.
  for (std::int32_t delimiters = 1; delimiters < N; ++delimiters) {
    const std::size_t at = S.find(C, fieldStart);
    if (at == npos) {
      return {};
    }
    fieldStart = at + 1;
  }
  const std::string_view rest = S.substr(fieldStart);
  return std::string(rest.substr(0, rest.find(C)));
}
