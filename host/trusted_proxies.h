// The proxies whose word on the client's address the host takes (--trusted-proxies): addresses
// and CIDR ranges, IPv4 and IPv6. A request that reaches the host through one of them is
// credited to the client the proxies name in X-Forwarded-For or Forwarded; from any other peer
// those headers are ignored.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace host {

class TrustedProxies {
 public:
  // Adds the entries of a list separated by commas or blanks ("10.0.0.0/8, ::1, 192.0.2.7").
  // Returns the first entry that is neither an address nor a range, empty when all were.
  std::string add(std::string_view list);

  bool empty() const { return ranges_.empty(); }
  bool contains(const boost::asio::ip::address& address) const;

 private:
  struct Range {
    std::array<unsigned char, 16> bytes{};  // IPv4 as its IPv4-mapped IPv6 form
    unsigned prefix = 128;
  };
  std::vector<Range> ranges_;
};

// The client a request came from. From a trusted proxy, the last hop of X-Forwarded-For (or,
// when the request has none, of Forwarded) that is not itself a trusted proxy; when every hop
// is one, the first. The peer itself when it is no trusted proxy, when the request names no
// hop, or when that hop is no address ("unknown", an obfuscated name, a broken header): the
// host then knows no better address than the proxy's.
boost::asio::ip::address clientAddress(const TrustedProxies& proxies,
                                       const boost::asio::ip::address& peer,
                                       const std::vector<std::string_view>& xForwardedFor,
                                       const std::vector<std::string_view>& forwarded);

}  // namespace host
