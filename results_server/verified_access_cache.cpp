/*
 * Entries are spread over the shards by the hash of the whole access text, and each shard keeps a
 * map with a deque of its keys under its own mutex. remember() evicts from the front of that
 * deque, so the oldest insertion goes first whether or not it was used lately.
 */
#include "results_server/verified_access_cache.h"

#include <algorithm>
#include <functional>

namespace results_server {

VerifiedAccessCache::VerifiedAccessCache(std::size_t capacity)
    : shardCapacity_(capacity == 0 ? 0 : std::max<std::size_t>(1, capacity / kShards)) {}

VerifiedAccessCache::Shard& VerifiedAccessCache::shardOf(const std::string& accessText) {
  return shards_[std::hash<std::string>{}(accessText) % kShards];
}

std::shared_ptr<const VerifiedAccess> VerifiedAccessCache::find(const std::string& accessText,
                                                                rtl::TDateTime now) {
  if (shardCapacity_ == 0)
    return nullptr;
  Shard& shard = shardOf(accessText);
  std::lock_guard lock(shard.mutex);
  const auto found = shard.entries.find(accessText);
  if (found == shard.entries.end())
    return nullptr;
  if (now > found->second->validUntil) {
    // Its key stays in the order until it comes round; an ended validity never comes back.
    shard.entries.erase(found);
    return nullptr;
  }
  return found->second;
}

void VerifiedAccessCache::remember(const std::string& accessText,
                                   std::shared_ptr<const VerifiedAccess> verified) {
  if (shardCapacity_ == 0)
    return;
  Shard& shard = shardOf(accessText);
  std::lock_guard lock(shard.mutex);
  const auto found = shard.entries.find(accessText);
  // A key already held keeps its place in the order; only the data it maps to is replaced.
  if (found != shard.entries.end()) {
    found->second = std::move(verified);
    return;
  }
  // The deque may still hold keys that find() has erased, and these count toward the bound;
  // erasing such a key from the map does nothing.
  while (shard.order.size() >= shardCapacity_) {
    shard.entries.erase(shard.order.front());
    shard.order.pop_front();
  }
  shard.order.push_back(accessText);
  shard.entries.emplace(accessText, std::move(verified));
}

std::size_t VerifiedAccessCache::size() {
  std::size_t total = 0;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    total += shard.entries.size();
  }
  return total;
}

}  // namespace results_server
