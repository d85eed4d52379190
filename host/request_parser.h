// The request parser of a connection: Beast's request parser reading into a RequestBody (its
// bytes counted in the body budget as they arrive), with the header
// limits checked field by field as the header arrives. Beast keeps a field's name and value in
// at most 65,533 bytes each and throws for anything longer; here such a field, like a header
// block over the limit, ends the read with http::error::header_limit (answered 431), so no
// request bytes can make the parser throw.
#pragma once

#include <boost/beast/http/parser.hpp>
#include <cstddef>

#include "host/request_body.h"

namespace host {

class RequestParser final : public boost::beast::http::request_parser<RequestBody> {
 public:
  // The longest field name or value Beast can keep.
  static constexpr std::size_t kMaxFieldPart = 65533;

  // maxHeaderBytes: the header block's limit, counting each field as name, value and 4 bytes.
  explicit RequestParser(std::size_t maxHeaderBytes) : maxHeaderBytes_(maxHeaderBytes) {}

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;

  std::size_t maxHeaderBytes_;
  std::size_t headerBytes_ = 0;
};

}  // namespace host
