// The host's reading of the headers in which proxies name the client (X-Forwarded-For and
// Forwarded), and the choice of the client among the hops they name. Whatever the headers say,
// a request from a peer that is no trusted proxy stays the peer's, and one from a trusted proxy
// is credited to the peer, to a hop that is no trusted proxy, or (all hops being trusted) to
// the first hop; every address read from a hop reads back the same from its written form.
//
// Input: byte 0 picks the peer (trusted IPv4, trusted IPv6, untrusted); the rest is split at
// the first byte 0x1F into X-Forwarded-For and Forwarded texts, each cut at bytes 0x1E into
// several header fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/forwarded_header.h"
#include "host/trusted_proxies.h"

namespace {

namespace ip = boost::asio::ip;

std::vector<std::string_view> fields(std::string_view text, bool present) {
  std::vector<std::string_view> out;
  if (!present) {
    return out;
  }
  for (;;) {
    const std::size_t cut = text.find('\x1e');
    out.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) {
      return out;
    }
    text.remove_prefix(cut + 1);
  }
}

void checkRoundTrip(const std::vector<std::string>& hops) {
  for (const std::string& hop : hops) {
    if (const auto address = host::hopAddress(hop)) {
      const auto again = host::hopAddress(address->to_string());
      if (!again || *again != *address)
        __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  static const host::TrustedProxies proxies = [] {
    host::TrustedProxies list;
    list.add("10.0.0.0/8, 192.0.2.1, 2001:db8:1::/48, ::1");
    return list;
  }();
  static const ip::address peers[] = {ip::make_address("10.1.2.3"),
                                      ip::make_address("2001:db8:1::7"),
                                      ip::make_address("198.51.100.1")};
  const ip::address& peer = peers[data[0] % 3];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\x1f');
  const auto xForwardedFor = fields(input.substr(0, split), data[0] & 4);
  const auto forwarded =
      fields(split == std::string_view::npos ? std::string_view() : input.substr(split + 1),
             split != std::string_view::npos);

  const auto xHops = host::xForwardedForHops(xForwardedFor);
  checkRoundTrip(xHops);
  const auto fHops = host::forwardedForHops(forwarded);
  if (fHops)
    checkRoundTrip(*fHops);

  const ip::address client = host::clientAddress(proxies, peer, xForwardedFor, forwarded);
  if (!proxies.contains(peer)) {
    if (client != peer)
      __builtin_trap();
    return 0;
  }
  if (client == peer || !proxies.contains(client))
    return 0;
  // A trusted client: only when every hop is trusted, and then the first one.
  const auto& hops = !xForwardedFor.empty() ? xHops : fHops.value_or(std::vector<std::string>());
  if (hops.empty() || host::hopAddress(hops.front()) != client)
    __builtin_trap();
  return 0;
}
