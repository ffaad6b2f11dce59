#pragma once

namespace cps {

// Hands memory that was freed back to the system. The C library keeps freed blocks,
// also large ones, for reuse in each thread's arena, so a buffer of tens of MiB would
// otherwise stay resident for the life of the process.
void returnFreedMemory();

}  // namespace cps
