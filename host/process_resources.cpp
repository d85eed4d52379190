#include "host/process_resources.h"

#include <malloc.h>

namespace host {
namespace {

// Blocks from this size on get their own mapping, returned to the system when freed. Setting it
// also stops the allocator from raising it after each large block freed, which is what let
// large bodies pile up in its free lists.
constexpr int kOwnMappingFrom = 128 * 1024;
// Free memory a heap keeps at its top. An answer is made on an extension thread and freed on a
// network thread, so its memory goes back to another thread's heap; with the default threshold
// that heap was given back to the system and taken again on nearly every answer (a chart's
// JPEG, a result page), each time with page faults and a flush of every core's address cache.
constexpr int kKeptAtHeapTop = 8 * 1024 * 1024;

}  // namespace

void setAllocatorThresholds() {
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptAtHeapTop);
}

}  // namespace host
