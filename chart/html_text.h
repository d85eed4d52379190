// Request texts placed into HTML (answers and the request log) are escaped so that they show as
// text and cannot add markup or script to a page.
#pragma once

#include <string>
#include <string_view>

namespace plotserve {

// "&", "<", ">", the double and the single quote as character references.
std::string HtmlEscape(std::string_view text);

}  // namespace plotserve
