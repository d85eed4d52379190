#include "host/request_parser.h"

#include <exception>

namespace host {

namespace http = boost::beast::http;

void RequestParser::on_field_impl(http::field name, boost::beast::string_view nameText,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
  headerBytes_ += nameText.size() + value.size() + 4;
  if (headerBytes_ > maxHeaderBytes_ || nameText.size() > kMaxFieldPart ||
      value.size() > kMaxFieldPart) {
    ec = http::error::header_limit;
    return;
  }
  try {
    get().insert(name, nameText, value);
  } catch (const std::exception&) {
    // Out of memory: the request cannot be kept, and no exception may leave the parser.
    ec = http::error::header_limit;
  }
}

}  // namespace host
