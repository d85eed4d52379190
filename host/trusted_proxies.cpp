/*
 * Parses the trusted-proxy list into byte ranges and picks a request's client address. Every
 * address, IPv4 or IPv6, is compared as 16 bytes, so one Range type and one prefix test serve both
 * families. add() fills the ranges, contains() tests one address against them, and clientAddress()
 * walks the forwarding hops outward from the peer, with contains() deciding where the trusted
 * chain ends.
 */
#include "host/trusted_proxies.h"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <charconv>

#include "host/forwarded_header.h"

namespace host {
namespace {

namespace ip = boost::asio::ip;

// IPv4 becomes its IPv4-mapped IPv6 form, so a peer given as a mapped IPv6 address matches the
// same ranges as the plain IPv4 one.
std::array<unsigned char, 16> bytesOf(const ip::address& address) {
  return address.is_v4() ? ip::make_address_v6(ip::v4_mapped, address.to_v4()).to_bytes()
                         : address.to_v6().to_bytes();
}

bool samePrefix(const std::array<unsigned char, 16>& a, const std::array<unsigned char, 16>& b,
                unsigned prefix) {
  // Compares whole bytes, then the top bits of the last one. For prefix 20, bytes 0 and 1 are
  // compared fully and byte 2 under mask 0xF0. A prefix of 0 matches any address.
  for (unsigned i = 0; i < 16 && prefix > 0; ++i, prefix -= std::min(prefix, 8u)) {
    const unsigned bits = std::min(prefix, 8u);
    const auto mask = static_cast<unsigned char>(0xFF << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) {
      return false;
    }
  }
  return true;
}

bool isSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t';
}

}  // namespace

std::string TrustedProxies::add(std::string_view list) {
  std::size_t i = 0;
  while (i < list.size()) {
    if (isSeparator(list[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < list.size() && !isSeparator(list[end])) {
      ++end;
    }
    const std::string entry(list.substr(i, end - i));
    i = end;
    const std::size_t slash = entry.find('/');
    boost::system::error_code ec;
    const auto address = ip::make_address(entry.substr(0, slash), ec);
    // An entry that carries a "%" zone index is refused as well.
    if (ec || entry.find('%') != std::string::npos) {
      return entry;
    }
    Range range;
    range.bytes = bytesOf(address);
    const unsigned width = address.is_v4() ? 32 : 128;
    unsigned prefix = width;
    if (slash != std::string::npos) {
      const char* first = entry.data() + slash + 1;
      const char* last = entry.data() + entry.size();
      const auto [ptr, error] = std::from_chars(first, last, prefix);
      // A "/" with no number after it, trailing text or a prefix wider than the family also
      // returns the entry as bad.
      if (first == last || error != std::errc() || ptr != last || prefix > width) {
        return entry;
      }
    }
    range.prefix = prefix + (128 - width);
    ranges_.push_back(range);
  }
  return {};
}

bool TrustedProxies::contains(const ip::address& address) const {
  const auto bytes = bytesOf(address);
  for (const Range& range : ranges_) {
    if (samePrefix(range.bytes, bytes, range.prefix)) {
      return true;
    }
  }
  return false;
}

ip::address clientAddress(const TrustedProxies& proxies, const ip::address& peer,
                          const std::vector<std::string_view>& xForwardedFor,
                          const std::vector<std::string_view>& forwarded) {
  if (proxies.empty() || !proxies.contains(peer)) {
    return peer;
  }
  std::vector<std::string> hops;
  if (!xForwardedFor.empty()) {
    hops = xForwardedForHops(xForwardedFor);
  } else if (!forwarded.empty()) {
    auto named = forwardedForHops(forwarded);
    if (!named) {
      return peer;
    }
    hops = std::move(*named);
  }
  std::optional<ip::address> farthest;
  // The rightmost hop is the one the trusted peer appended. The first untrusted hop met is taken
  // as the client. With no headers the loop never runs and the peer is kept.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const auto address = hopAddress(*hop);
    if (!address) {
      return peer;
    }
    if (!proxies.contains(*address)) {
      return *address;
    }
    farthest = address;
  }
  return farthest.value_or(peer);
}

}  // namespace host
