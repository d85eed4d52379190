// Splitting and decoding of the request's field lists: the query string and a url-encoded body
// ("a=1&b=2"), and the Cookie header ("a=1; b=2").
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/web/string_list.h"

namespace web {

// Form decoding: "+" is a blank, "%XY" (two hex digits, either case) that byte, "%%" a single
// "%". A "%" not followed by two hex digits is kept as it stands. A NUL byte ends the text.
std::string DecodeFormText(std::string_view text);

// Splits `text` into fields at any byte of `separators` and at CR and LF; bytes of `skipped`
// before a field are dropped. Empty fields give no entry. A double quote starts a quoted run in
// which separators do not split: a field that begins with a quote loses it and ends at the
// closing quote; a quote further in is kept and the field ends after the closing one. An
// unbalanced quote runs to the end. Each field is decoded with DecodeFormText when `decode`
// is set (after splitting, so "%26" stays inside a value).
TStrings SplitFields(std::string_view text, std::string_view separators, std::string_view skipped,
                     bool decode);

// The number of fields SplitFields would make of `text`; counting stops at `stopAfter`.
std::size_t CountFields(std::string_view text, std::string_view separators,
                        std::string_view skipped,
                        std::size_t stopAfter = std::numeric_limits<std::size_t>::max());

// The three lists the request offers.
TStrings ParseQueryFields(std::string_view query);      // "&", decoded
TStrings ParseContentFields(std::string_view content);  // "&", decoded
TStrings ParseCookieFields(std::string_view cookie);    // ";", blanks skipped, kept raw

// The most fields the query string, or the body, of one request may hold. Every field becomes an
// entry of its own, and an entry costs a string header (32 bytes) besides its text, so a body of
// tiny fields would take many times its own size once parsed; with this bound the parsed list of
// a body takes at most its decoded text, the heap's per-block overhead for entries longer than
// 15 bytes and 32 bytes an entry (128 KiB at most). The site's largest form has a few dozen
// fields and a chart of 100 series about 900 keys; a request past the bound is answered 413
// before any module sees it.
inline constexpr std::size_t kMaxFormFields = 4096;

// True when the query string or the body holds more than kMaxFormFields fields (as "&"-split
// form fields). Reads each text once and stops counting past the bound; allocates nothing.
bool HasTooManyFormFields(std::string_view query, std::string_view content);

}  // namespace web
