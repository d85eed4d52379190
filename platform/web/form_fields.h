// Splitting and decoding of the request's field lists: the query string and a url-encoded body
// ("a=1&b=2"), and the Cookie header ("a=1; b=2").
#pragma once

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

// The three lists the request offers.
TStrings ParseQueryFields(std::string_view query);      // "&", decoded
TStrings ParseContentFields(std::string_view content);  // "&", decoded
TStrings ParseCookieFields(std::string_view cookie);    // ";", blanks skipped, kept raw

}  // namespace web
