// How many connections the host holds: at most so many from one client address (one client
// cannot take every descriptor), and how many in all before the connections that made the
// least progress must make room for new clients (descriptors are kept free for files and the
// extensions' own sockets). Each connection holds a Slot for as long as it is open. Counted on
// accepting and closing only, never per request.
// An IPv6 client counts by its /64, the network one machine usually has to itself, so that
// stepping through its addresses does not multiply its limit.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace host {

class ConnectionLimits {
 public:
  ConnectionLimits(std::size_t perAddress, std::size_t total)
      : perAddress_(perAddress), total_(total) {}
  ConnectionLimits(const ConnectionLimits&) = delete;
  ConnectionLimits& operator=(const ConnectionLimits&) = delete;

  // One open connection; its address's count and the total go down when it is destroyed, and
  // so does the count of connections its network thread serves, once it is served by one.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { release(); }
    explicit operator bool() const { return limits_ != nullptr; }
    // The connection closes to make room: once it is gone, it is no longer awaited.
    void shed();
    // The connection asked to close found a request arriving and stays after all.
    void keep();
    // The connection is served by the network thread counting its connections in `served`.
    void servedBy(std::atomic<std::size_t>& served);

   private:
    friend class ConnectionLimits;
    using Key = std::array<unsigned char, 16>;
    void release();
    ConnectionLimits* limits_ = nullptr;
    std::atomic<std::size_t>* served_ = nullptr;
    Key key_{};
    bool shed_ = false;
    bool perAddress_ = true;  // counted against its address
  };

  // A slot for a new connection from that address; an empty one when the address already
  // holds its limit (the first refusal of an episode is written to standard error).
  Slot admit(const boost::asio::ip::address& address);
  // A slot for a connection of a trusted proxy: counted in the total only. Its requests come
  // from many clients, each known only per request, so no client's limit can hold it.
  Slot admitProxy();

  std::size_t open() const { return open_.load(); }
  // Beyond this many open connections, the ones that made the least progress are closed for
  // new ones.
  std::size_t total() const { return total_; }

  // How many more connections must close for the open ones to fit within total(), beyond those
  // asked to close already and not yet gone, counted as asked for at once: so that each new
  // connection asks only for what it needs, also when several threads admit at the same time.
  std::size_t claimRoomStillNeeded();
  // `count` connections were asked to close; those not found to close are given back.
  void roomAsked(std::size_t count) { awaited_.fetch_add(count); }
  void roomNotMade(std::size_t count) { awaited_.fetch_sub(count); }

  // Set before any connection opens: `resume` is called, on the thread that closes the
  // connection that makes it so, once at most total() + slack connections are open again after
  // awaitRoom() said to wait.
  void whenRoom(std::size_t slack, std::function<void()> resume);
  // True when more than total() + slack connections are open (the ones beyond the limit are
  // still closing): wait for the call of `resume`. False: go on at once.
  bool awaitRoom();

 private:
  void closed();

  struct PerAddress {
    std::size_t open = 0;
    bool refusing = false;  // refused since it last fell to half its limit
  };

  const std::size_t perAddress_;
  const std::size_t total_;
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> awaited_{0};  // asked to close, not yet gone
  std::size_t slack_ = 0;
  std::function<void()> resume_;
  std::atomic<bool> awaitingRoom_{false};
  std::mutex mutex_;
  std::map<Slot::Key, PerAddress> addresses_;
};

// The most connections the host keeps open with a limit of that many descriptors: the rest
// stay free for static files, extension libraries and the sockets extensions open themselves.
std::size_t connectionsForDescriptors(std::size_t descriptorLimit);

}  // namespace host
