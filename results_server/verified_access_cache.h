// Remembers access data whose signature has been checked, so that a session's later requests
// skip the Ed25519 check: keyed by the whole access text (a text that differs in any byte is a
// different key and is checked anew), bounded in size, each entry good until the validity the
// data carries. Revocation is not its business: the caller judges every request, remembered or
// not, against the revocations. Safe from many threads: the entries are spread over shards, each
// under its own short-held mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/rtl/datetime.h"

namespace results_server {

// What a successful check of access data established.
struct VerifiedAccess {
  std::string userName;       // field 1
  std::string grantKey;       // names the grant (fields 1 to 6), whatever spells its signature
  std::int64_t issuedSecond;  // field 4, in whole seconds (see WholeSeconds)
  rtl::TDateTime validUntil;  // field 5
  int daysLeft;               // field 6: 0 or less when the password had expired at logon
};

class VerifiedAccessCache {
 public:
  // At most `capacity` entries (rounded down to a multiple of the shard count, at least one a
  // shard); 0 remembers nothing. When a shard is full its oldest entry makes room.
  explicit VerifiedAccessCache(std::size_t capacity);

  // The remembered check of exactly this text; nullptr when none is remembered or the data's
  // validity has ended at `now` (the entry is forgotten then).
  std::shared_ptr<const VerifiedAccess> find(const std::string& accessText, rtl::TDateTime now);
  void remember(const std::string& accessText, std::shared_ptr<const VerifiedAccess> verified);

  std::size_t size();

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const VerifiedAccess>> entries;
    std::deque<std::string> order;  // oldest first; holds every key of `entries`
  };
  Shard& shardOf(const std::string& accessText);

  const std::size_t shardCapacity_;
  std::array<Shard, kShards> shards_;
};

}  // namespace results_server
