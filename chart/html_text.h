// Request texts placed into HTML (answers and the request log) are escaped so that they show as
// text and cannot add markup or script to a page.
#pragma once

#include "platform/web/html_escape.h"

namespace plotserve {

using web::HtmlEscape;

}  // namespace plotserve
