#include "cps/platform/memory.hpp"

#include <malloc.h>

namespace cps {

void returnFreedMemory() { (void)::_heapmin(); }

// The Windows heap hands blocks this large to the system by itself.
void returnLargeBuffersAtOnce() {}

}  // namespace cps
