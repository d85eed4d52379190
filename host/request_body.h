// The body type the host reads requests into: the bytes as a string, counted in the body
// budget as they arrive. Beast's own string body reserves the whole announced length before a
// byte of it comes; this one grows with what really came, so a client announcing a large body
// and sending little holds little.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>

#include "host/body_budget.h"

namespace host {

struct RequestBody {
  struct value_type {
    std::string bytes;
    // Where the bytes are counted; nothing counts (and nothing may arrive) without it.
    BodyBudget::Reservation* budget = nullptr;
    bool overBudget = false;  // the read ended because the bytes did not fit the budget
  };

  static std::uint64_t size(const value_type& body) { return body.bytes.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t n = boost::asio::buffer_size(buffers);
      if (body_.budget == nullptr || !body_.budget->grow(n)) {
        body_.overBudget = true;
        ec = boost::beast::http::error::body_limit;
        return 0;
      }
      const std::size_t at = body_.bytes.size();
      body_.bytes.resize(at + n);  // grows geometrically, like appending
      ec = {};
      return boost::asio::buffer_copy(boost::asio::buffer(body_.bytes.data() + at, n), buffers);
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace host
