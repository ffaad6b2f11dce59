#include "cps/platform/memory.hpp"

#include <malloc.h>

namespace cps {

void returnFreedMemory() { (void)::_heapmin(); }

}  // namespace cps
