// Escaping of texts written into a page.
#pragma once

#include "platform/web/html_escape.h"

namespace gateway {

using web::HtmlEscape;

}  // namespace gateway
