// Process-wide settings the host makes once at start.
#pragma once

namespace host {

// Makes the allocator give large blocks (request bodies) back to the system as soon as they
// are freed, so that memory returns to its idle size after a burst of large requests, while the
// heaps keep enough free memory that ordinary answers, freed on another thread than the one
// that made them, do not make a heap shrink and grow again each time.
void setAllocatorThresholds();

}  // namespace host
