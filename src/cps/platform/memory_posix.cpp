#include "cps/platform/memory.hpp"

#include <malloc.h>

namespace cps {

void returnFreedMemory() { (void)::malloc_trim(0); }

}  // namespace cps
