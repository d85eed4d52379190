#include "chart/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: jump back to
// the encoder with the message number.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

[[noreturn]] void ExitWithError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->escape, 1);
}

// Warnings are not printed.
void IgnoreMessage(j_common_ptr) {}

// Compressed bytes go to a buffer of the calling thread that grows by doubling and is kept
// for the thread's next chart: a web-server thread encodes one chart after another, and fresh
// memory of this size (often above the allocator's threshold for mapping pages of its own) costs
// page faults on every chart. A buffer that grew past kKeptCapacity is given back after use.
// It is plain C memory, so that it is handled the same whether or not libjpeg stopped with an
// error.
struct MemoryDestination {
  jpeg_destination_mgr base;
  unsigned char* data;
  std::size_t capacity;
  std::size_t size;
};

constexpr std::size_t kInitialCapacity = 64 * 1024;
constexpr std::size_t kKeptCapacity = 1024 * 1024;

struct ThreadBuffer {
  unsigned char* data = nullptr;
  std::size_t capacity = 0;
  ~ThreadBuffer() { std::free(data); }
};

thread_local ThreadBuffer threadBuffer;

void StartDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<MemoryDestination*>(info->dest);
  if (threadBuffer.data == nullptr) {
    threadBuffer.data = static_cast<unsigned char*>(std::malloc(kInitialCapacity));
    if (threadBuffer.data == nullptr) {
      ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    threadBuffer.capacity = kInitialCapacity;
  }
  destination->data = threadBuffer.data;
  destination->capacity = threadBuffer.capacity;
  destination->base.next_output_byte = destination->data;
  destination->base.free_in_buffer = destination->capacity;
}

boolean GrowDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<MemoryDestination*>(info->dest);
  const std::size_t used = destination->capacity;
  const std::size_t capacity = used * 2;
  auto* data = static_cast<unsigned char*>(std::realloc(destination->data, capacity));
  if (data == nullptr) {
    ERREXIT(info, JERR_OUT_OF_MEMORY);
  }
  destination->data = data;
  destination->capacity = capacity;
  threadBuffer.data = data;
  threadBuffer.capacity = capacity;
  destination->base.next_output_byte = data + used;
  destination->base.free_in_buffer = capacity - used;
  return TRUE;
}

// Gives back a buffer that one unusually large picture made grow.
void TrimThreadBuffer() {
  if (threadBuffer.capacity > kKeptCapacity) {
    std::free(threadBuffer.data);
    threadBuffer.data = nullptr;
    threadBuffer.capacity = 0;
  }
}

void FinishDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<MemoryDestination*>(info->dest);
  destination->size = destination->capacity - destination->base.free_in_buffer;
}

// The encoder proper. Only plain C data lives in this frame, so the jump from the error
// handler skips no destructor. Answers 0, or libjpeg's message number; the destination's data
// is the thread's buffer in either case.
int Compress(const unsigned char* pixels, int width, int height, int stride, int quality,
             MemoryDestination* destination) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ExitWithError;
  errors.base.output_message = IgnoreMessage;
  if (setjmp(errors.escape) != 0) {
    const int code = errors.base.msg_code != 0 ? errors.base.msg_code : -1;
    jpeg_destroy_compress(&info);
    return code;
  }
  jpeg_create_compress(&info);
  destination->base.init_destination = StartDestination;
  destination->base.empty_output_buffer = GrowDestination;
  destination->base.term_destination = FinishDestination;
  info.dest = &destination->base;
  info.image_width = static_cast<JDIMENSION>(width < 0 ? 0 : width);
  info.image_height = static_cast<JDIMENSION>(height < 0 ? 0 : height);
  // libjpeg-turbo reads Cairo's little-endian pixels directly; the compressed result is the
  // same as from a 24-bit RGB copy.
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.dct_method = JDCT_FLOAT;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(pixels + static_cast<std::ptrdiff_t>(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return 0;
}

}  // namespace

JpegOutcome EncodeJpeg(const unsigned char* pixels, int width, int height, int stride,
                       int quality) {
  JpegOutcome outcome;
  MemoryDestination destination{};
  const int code = Compress(pixels, width, height, stride, quality, &destination);
  try {
    if (code == 0) {
      outcome.bytes.assign(reinterpret_cast<const char*>(destination.data), destination.size);
      outcome.ok = true;
    } else {
      outcome.errorCode = code;
    }
  } catch (...) {
    outcome.ok = false;
    outcome.errorCode = -1;
  }
  TrimThreadBuffer();
  return outcome;
}
