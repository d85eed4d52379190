// The memory that request bodies in flight may hold, all connections together. A body reserves
// its bytes before they are read (the whole Content-Length at once, a chunked body chunk by
// chunk); a request that does not fit is answered 503 instead of being read. The bytes return
// to the budget once the body is freed, and when no body is left in flight after large ones,
// the freed memory is handed back to the system.
#pragma once

#include <atomic>
#include <cstddef>

namespace host {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes reserved by one body; gives them back when released or destroyed.
  class Reservation {
   public:
    Reservation() = default;
    explicit Reservation(BodyBudget& budget) : budget_(&budget) {}
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

    // Reserves that many bytes more; false (and nothing reserved) when they do not fit.
    bool grow(std::size_t bytes);
    void release();
    std::size_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  std::size_t limit() const { return limit_; }
  std::size_t inUse() const { return inUse_.load(); }

 private:
  bool take(std::size_t bytes);
  void give(std::size_t bytes);

  const std::size_t limit_;
  std::atomic<std::size_t> inUse_{0};
  // Bytes given back since the last time memory was handed to the system.
  std::atomic<std::size_t> freedSinceTrim_{0};
};

}  // namespace host
