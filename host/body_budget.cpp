#include "host/body_budget.h"

#include <malloc.h>

#include <utility>

namespace host {
namespace {

// Below this, what was freed stays with the allocator for the next requests.
constexpr std::size_t kTrimAfterFreeing = 8 * 1024 * 1024;

}  // namespace

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool BodyBudget::Reservation::grow(std::size_t bytes) {
  if (budget_ == nullptr || !budget_->take(bytes)) {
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
}

bool BodyBudget::take(std::size_t bytes) {
  std::size_t used = inUse_.load();
  do {
    if (bytes > limit_ || used > limit_ - bytes) {
      return false;
    }
  } while (!inUse_.compare_exchange_weak(used, used + bytes));
  return true;
}

void BodyBudget::give(std::size_t bytes) {
  const std::size_t freed = freedSinceTrim_.fetch_add(bytes) + bytes;
  if (inUse_.fetch_sub(bytes) == bytes && freed >= kTrimAfterFreeing) {
    // The last body in flight is gone after large ones: the allocator's threads may each keep
    // megabytes of free memory; hand it back so that the process returns to its idle size.
    freedSinceTrim_.store(0);
    ::malloc_trim(0);
  }
}

}  // namespace host
