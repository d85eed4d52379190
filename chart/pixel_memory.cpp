#include "chart/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

namespace plotserve {
namespace {

// Pieces of at least this size are mapped on their own, in whole huge pages where the kernel
// gives them: a fresh 33 MB bitmap took 8,000 faults of 4 KiB pages and 170 to 290 ms on a
// busy machine, in 2 MiB pages about 400 faults and 10 ms.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t RoundUp(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

PixelMemory Fresh(std::size_t size) {
  if (size < kHugePage) {
    return {new (std::nothrow) unsigned char[size], size};
  }
  // A mapping one huge page longer than needed, cut to a huge page boundary at both ends.
  const std::size_t length = RoundUp(size, kHugePage);
  void* mapped =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return {nullptr, 0};
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = RoundUp(start, kHugePage);
  if (aligned > start) {
    munmap(mapped, aligned - start);
  }
  const std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) {
    munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  }
  auto* data = reinterpret_cast<unsigned char*>(aligned);
  // Only advice: without transparent huge pages the memory comes in ordinary pages.
  madvise(data, length, MADV_HUGEPAGE);
  return {data, length};
}

void GiveBack(const PixelMemory& memory) {
  if (memory.size < kHugePage) {
    delete[] memory.data;
  } else {
    munmap(memory.data, memory.size);
  }
}

struct KeptMemory {
  std::mutex lock;
  std::deque<PixelMemory> pieces;  // oldest first
  std::size_t bytes = 0;
  ~KeptMemory() {
    for (const PixelMemory& piece : pieces) {
      GiveBack(piece);
    }
  }
};

KeptMemory& Kept() {
  static KeptMemory kept;
  return kept;
}

}  // namespace

PixelMemory TakePixelMemory(std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  KeptMemory& kept = Kept();
  {
    std::lock_guard guard(kept.lock);
    auto best = kept.pieces.end();
    for (auto it = kept.pieces.begin(); it != kept.pieces.end(); ++it) {
      if (it->size >= size && (best == kept.pieces.end() || it->size < best->size)) {
        best = it;
      }
    }
    if (best != kept.pieces.end()) {
      const PixelMemory memory = *best;
      kept.pieces.erase(best);
      kept.bytes -= memory.size;
      return memory;
    }
  }
  return Fresh(size);
}

void ReturnPixelMemory(PixelMemory memory) {
  if (memory.data == nullptr) {
    return;
  }
  if (memory.size > kKeptPixelBytes) {
    GiveBack(memory);
    return;
  }
  std::deque<PixelMemory> givenBack;
  {
    KeptMemory& kept = Kept();
    std::lock_guard guard(kept.lock);
    while (kept.bytes + memory.size > kKeptPixelBytes) {
      kept.bytes -= kept.pieces.front().size;
      givenBack.push_back(kept.pieces.front());
      kept.pieces.pop_front();
    }
    kept.pieces.push_back(memory);
    kept.bytes += memory.size;
  }
  // Given back outside the lock: unmapping a large piece takes a while.
  for (const PixelMemory& piece : givenBack) {
    GiveBack(piece);
  }
}

std::size_t KeptPixelBytes() {
  KeptMemory& kept = Kept();
  std::lock_guard guard(kept.lock);
  return kept.bytes;
}

}  // namespace plotserve
