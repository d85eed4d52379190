// The memory of bitmaps' pixels, kept after a chart for the charts that follow. A chart's pixels
// are written in full at least twice (painted, then read by the JPEG encoder), and memory fresh
// from the kernel costs a page fault per 4 KiB on its first write: for a large bitmap that is
// most of the chart's CPU time (a blank 2,877 x 2,877 chart took 8,162 faults and about three
// times the chart's work limit). Kept memory is already mapped and costs nothing more.
//
// The pixel memory of all the web server's threads is kept together, so that a chart reuses the
// memory of an earlier one whichever thread drew it, up to kKeptPixelBytes in all; past that the
// oldest kept memory is given back first. Memory that must come fresh (more large charts at once
// than the kept memory holds) is asked for in huge pages, a fault per 2 MiB.
#pragma once

#include <cstddef>

namespace plotserve {

// The most pixel memory kept between charts, all threads together: two of the largest bitmaps
// the work budget accepts (8 million pixels of four bytes each).
inline constexpr std::size_t kKeptPixelBytes = 64 * 1024 * 1024;

struct PixelMemory {
  unsigned char* data = nullptr;  // nullptr when no memory could be had
  std::size_t size = 0;           // bytes, at least those asked for
};

// Memory of at least `size` bytes (at least one byte, so that an empty bitmap has an address):
// the smallest kept piece that holds them, else fresh memory. Its contents are undefined.
PixelMemory TakePixelMemory(std::size_t size);

// Hands memory from TakePixelMemory back, to be kept for a later chart or given back.
void ReturnPixelMemory(PixelMemory memory);

// The bytes kept now (for tests and the benchmark).
std::size_t KeptPixelBytes();

}  // namespace plotserve
