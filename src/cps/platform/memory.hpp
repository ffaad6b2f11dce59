#pragma once

namespace cps {

// Hands memory that was freed back to the system. The C library keeps freed blocks,
// also large ones, for reuse in each thread's arena, so a buffer of tens of MiB would
// otherwise stay resident for the life of the process.
void returnFreedMemory();

// From now on buffers of 1 MiB and more are mapped on their own and unmapped when freed,
// on every thread. Left to itself the C library raises that size to the largest buffer
// freed so far, and a thread's heap then keeps such buffers after they are freed, where
// returnFreedMemory does not reach.
void returnLargeBuffersAtOnce();

}  // namespace cps
