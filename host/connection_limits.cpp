/*
 * Counts open connections per client key and in total, and coordinates closing connections to make
 * room for new ones. admit refuses under the mutex when the key's count has reached perAddress_;
 * otherwise it raises that count and the total, while admitProxy raises only the total.
 * Slot::release undoes these counts, settles a pending shed in awaited_ and then calls closed(),
 * which resumes the thread that awaitRoom told to wait. claimRoomStillNeeded, roomAsked and
 * roomNotMade keep awaited_ so that threads admitting at once do not ask for the same room twice.
 */
#include "host/connection_limits.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace host {
namespace {

namespace ip = boost::asio::ip;

// IPv4 addresses as their mapped IPv6 form, so a dual-stack listener counts a client once;
// other IPv6 addresses by their /64.
std::array<unsigned char, 16> keyOf(const ip::address& address) {
  if (address.is_v4()) {
    return ip::make_address_v6(ip::v4_mapped, address.to_v4()).to_bytes();
  }
  auto bytes = address.to_v6().to_bytes();
  // A mapped address keeps all 16 bytes: its last eight hold the IPv4 address, so zeroing them
  // would merge every IPv4 client into one key.
  if (!address.to_v6().is_v4_mapped()) {
    std::fill(bytes.begin() + 8, bytes.end(), 0);
  }
  return bytes;
}

std::string clientText(const ip::address& address) {
  const bool network = address.is_v6() && !address.to_v6().is_v4_mapped();
  return address.to_string() + (network ? " (its /64)" : "");
}

}  // namespace

// key_ and perAddress_ are copied, not reset: the moved-from slot's release looks only at limits_
// and served_, so it gives back nothing.
ConnectionLimits::Slot::Slot(Slot&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)),
      served_(std::exchange(other.served_, nullptr)),
      key_(other.key_),
      shed_(std::exchange(other.shed_, false)),
      perAddress_(other.perAddress_) {}

ConnectionLimits::Slot& ConnectionLimits::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // This slot's own counts are given back before it takes over the other's.
    release();
    limits_ = std::exchange(other.limits_, nullptr);
    served_ = std::exchange(other.served_, nullptr);
    key_ = other.key_;
    shed_ = std::exchange(other.shed_, false);
    perAddress_ = other.perAddress_;
  }
  return *this;
}

void ConnectionLimits::Slot::release() {
  if (served_ != nullptr) {
    served_->fetch_sub(1, std::memory_order_relaxed);
    served_ = nullptr;
  }
  if (limits_ == nullptr) {
    return;
  }
  if (perAddress_) {
    std::lock_guard lock(limits_->mutex_);
    const auto entry = limits_->addresses_.find(key_);
    if (entry != limits_->addresses_.end()) {
      // The entry is erased at zero, so the map holds only addresses with open connections; with a
      // limit of 10, refusing clears at 5 open, so the next refusal is written again.
      if (--entry->second.open == 0) {
        limits_->addresses_.erase(entry);
      } else if (entry->second.open <= limits_->perAddress_ / 2) {
        entry->second.refusing = false;
      }
    }
  }
  limits_->open_.fetch_sub(1);
  if (shed_) {
    limits_->awaited_.fetch_sub(1);
    shed_ = false;
  }
  // limits_ is cleared before closed() runs, so a second release changes nothing.
  std::exchange(limits_, nullptr)->closed();
}

void ConnectionLimits::Slot::shed() {
  // Only a counted slot may be shed, since its release lowers awaited_ through limits_.
  shed_ = limits_ != nullptr;
}

void ConnectionLimits::Slot::servedBy(std::atomic<std::size_t>& served) {
  if (served_ != nullptr) {
    served_->fetch_sub(1, std::memory_order_relaxed);
  }
  served_ = &served;
  served_->fetch_add(1, std::memory_order_relaxed);
}

void ConnectionLimits::Slot::keep() {
  if (shed_) {
    shed_ = false;
    limits_->awaited_.fetch_sub(1);
  }
}

void ConnectionLimits::whenRoom(std::size_t slack, std::function<void()> resume) {
  slack_ = slack;
  resume_ = std::move(resume);
}

// The waiter's flag and the count are each written before the other is read (sequentially
// consistent), so a connection closing while the waiter decides is seen by one of the two.
bool ConnectionLimits::awaitRoom() {
  // With total 1000 and slack 16, the caller waits only while more than 1016 connections are open.
  if (open_.load() <= total_ + slack_) {
    return false;
  }
  awaitingRoom_.store(true);
  if (open_.load() > total_ + slack_) {
    return true;
  }
  // Room came meanwhile: unless a closing connection took the wait already (and calls back),
  // go on at once.
  return !awaitingRoom_.exchange(false);
}

void ConnectionLimits::closed() {
  // The exchange lets only one of closed() and awaitRoom() clear the flag, so resume_ runs once
  // per wait.
  if (awaitingRoom_.load() && open_.load() <= total_ + slack_ && awaitingRoom_.exchange(false) &&
      resume_) {
    resume_();
  }
}

std::size_t ConnectionLimits::claimRoomStillNeeded() {
  std::size_t awaited = awaited_.load();
  for (;;) {
    const std::size_t open = open_.load();
    // With 1010 open, total 1000 and 4 awaited, 6 are needed and awaited_ becomes 10; a failed
    // exchange reloads awaited and the loop rereads open_.
    const std::size_t needed = open > total_ + awaited ? open - total_ - awaited : 0;
    if (needed == 0 || awaited_.compare_exchange_weak(awaited, awaited + needed)) {
      return needed;
    }
  }
}

ConnectionLimits::Slot ConnectionLimits::admit(const ip::address& address) {
  Slot slot;
  slot.key_ = keyOf(address);
  std::lock_guard lock(mutex_);
  PerAddress& entry = addresses_[slot.key_];
  if (entry.open >= perAddress_) {
    if (!entry.refusing) {
      entry.refusing = true;
      std::cerr << "isapi-host: " << clientText(address) << " holds " << entry.open
                << " connections, its limit; closing its new ones until some end\n";
    }
    // The empty slot has no limits_, so its destruction changes no count.
    return Slot{};
  }
  ++entry.open;
  open_.fetch_add(1);
  slot.limits_ = this;
  return slot;
}

ConnectionLimits::Slot ConnectionLimits::admitProxy() {
  Slot slot;
  slot.perAddress_ = false;
  open_.fetch_add(1);
  slot.limits_ = this;
  return slot;
}

std::size_t connectionsForDescriptors(std::size_t descriptorLimit) {
  // With 1024 descriptors, 128 are kept and 896 connections allowed; with 100, the floor of 64
  // would leave 36, so half, 50, applies.
  const std::size_t kept = std::clamp<std::size_t>(descriptorLimit / 8, 64, 4096);
  return std::max(descriptorLimit / 2, descriptorLimit > kept ? descriptorLimit - kept : 0);
}

}  // namespace host
