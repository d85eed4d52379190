// Escaping of texts written into a page: what a request or a peer supplied shows as text and
// cannot add markup or script.
#pragma once

#include <string>
#include <string_view>

namespace web {

// The text with &, <, >, " and ' written as character references, for page text and
// attribute values; browsers read it back unchanged.
std::string HtmlEscape(std::string_view text);

}  // namespace web
