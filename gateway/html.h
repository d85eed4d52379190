// Escaping of texts written into a page.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

// The text with &, <, >, " and ' written as character references, for page text and
// attribute values; browsers read it back unchanged.
std::string HtmlEscape(std::string_view text);

}  // namespace gateway
