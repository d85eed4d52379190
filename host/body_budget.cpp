#include "host/body_budget.h"

#include <malloc.h>

#include <iostream>
#include <utility>

namespace host {
namespace {

// Below this, what was freed stays with the allocator for the next requests.
constexpr std::size_t kTrimAfterFreeing = 8 * 1024 * 1024;

}  // namespace

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      large_(std::exchange(other.large_, false)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    large_ = std::exchange(other.large_, false);
  }
  return *this;
}

bool BodyBudget::Reservation::grow(std::size_t bytes) {
  if (budget_ == nullptr) {
    return false;
  }
  // Once a body outgrows a small one, its further bytes must fit the part open to large ones.
  const bool large = large_ || bytes > kSmallBody - std::min(bytes_, kSmallBody);
  if (!budget_->take(bytes, large ? budget_->largeLimit_ : budget_->limit_)) {
    budget_->noteRefusal();
    return false;
  }
  bytes_ += bytes;
  return true;
}

void BodyBudget::Reservation::release() {
  if (budget_ != nullptr && bytes_ != 0) {
    budget_->give(bytes_);
  }
  bytes_ = 0;
  large_ = false;
}

bool BodyBudget::couldHold(std::size_t announced) {
  const std::size_t ceiling = announced > kSmallBody ? largeLimit_ : limit_;
  const std::size_t used = inUse_.load();
  if (announced > ceiling || used > ceiling - announced) {
    noteRefusal();
    return false;
  }
  return true;
}

bool BodyBudget::take(std::size_t bytes, std::size_t ceiling) {
  std::size_t used = inUse_.load();
  do {
    if (bytes > ceiling || used > ceiling - bytes) {
      return false;
    }
  } while (!inUse_.compare_exchange_weak(used, used + bytes));
  return true;
}

void BodyBudget::give(std::size_t bytes) {
  const std::size_t freed = freedSinceTrim_.fetch_add(bytes) + bytes;
  const std::size_t before = inUse_.fetch_sub(bytes);
  if (refusing_.load(std::memory_order_relaxed) && before - bytes < limit_ / 2) {
    refusing_.store(false);
  }
  if (before == bytes && freed >= kTrimAfterFreeing) {
    // The last body in flight is gone after large ones: the allocator's threads may each keep
    // megabytes of free memory; hand it back so that the process returns to its idle size.
    freedSinceTrim_.store(0);
    ::malloc_trim(0);
  }
}

void BodyBudget::noteRefusal() {
  if (!refusing_.exchange(true)) {
    std::cerr << "isapi-host: request bodies fill their memory budget (" << limit_ << " bytes, "
              << largeLimit_ << " of them open to bodies over " << kSmallBody
              << " bytes); answering 503 until some are done\n";
  }
}

}  // namespace host
