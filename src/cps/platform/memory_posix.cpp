#include "cps/platform/memory.hpp"

#include <malloc.h>

namespace cps {

void returnFreedMemory() { (void)::malloc_trim(0); }

// Setting the size also ends the C library's own raising of it and of the trim threshold.
void returnLargeBuffersAtOnce() { (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace cps
