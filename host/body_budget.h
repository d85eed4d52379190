// The memory that request bodies in flight may hold, all connections together. A body counts
// its bytes as they arrive (never what it announces), so a client that announces a large body
// and then sends nothing holds nothing. A quarter of the budget is kept for small bodies (at
// most kSmallBody bytes, the size of every form the site posts): large bodies, however many,
// cannot take it, so a logon or a search is not turned away because uploads fill the rest.
// A body that does not fit is answered 503 instead of being read on. The bytes return to the
// budget once the body is freed, and when no body is left in flight after large ones, the
// freed memory is handed back to the system.
#pragma once

#include <atomic>
#include <cstddef>

namespace host {

class BodyBudget {
 public:
  // A body of at most this many bytes is small: it may use the part kept for small bodies.
  static constexpr std::size_t kSmallBody = 64 * 1024;

  explicit BodyBudget(std::size_t limit) : limit_(limit), largeLimit_(limit - limit / 4) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes held by one body; gives them back when released or destroyed.
  class Reservation {
   public:
    Reservation() = default;
    explicit Reservation(BodyBudget& budget) : budget_(&budget) {}
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

    // The body announced more than a small body may hold: all its bytes count as large.
    void markLarge() { large_ = true; }
    // Counts that many bytes more; false (and nothing counted) when they do not fit.
    bool grow(std::size_t bytes);
    void release();
    std::size_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
    bool large_ = false;
  };

  std::size_t limit() const { return limit_; }
  // The most that large bodies may hold together.
  std::size_t largeLimit() const { return largeLimit_; }
  std::size_t inUse() const { return inUse_.load(); }

  // Whether a body announcing that many bytes could be held now (nothing is counted yet).
  // A refusal starts an episode of refusals, written once to standard error.
  bool couldHold(std::size_t announced);

 private:
  bool take(std::size_t bytes, std::size_t ceiling);
  void give(std::size_t bytes);
  void noteRefusal();

  const std::size_t limit_;
  const std::size_t largeLimit_;
  std::atomic<std::size_t> inUse_{0};
  // Bytes given back since the last time memory was handed to the system.
  std::atomic<std::size_t> freedSinceTrim_{0};
  // Bodies have been refused since the use last fell below half the budget.
  std::atomic<bool> refusing_{false};
};

}  // namespace host
