// Large buffers freed on a worker thread go back to the system at once: otherwise each
// thread's heap keeps the last one, and a shell serving uploads on many threads stays
// hundreds of MiB large after they ended.

#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <thread>

#include "cps/platform/memory.hpp"

namespace {

TEST(RetainedMemory, ALargeBufferFreedOnAThreadLeavesNoFreeHeapBehind) {
  cps::returnLargeBuffersAtOnce();
  constexpr std::size_t kUpload = 16u << 20;
  std::thread worker([] {
    // The second buffer is the one a heap would keep, once the first has raised the
    // size from which the C library maps buffers of their own.
    for (int i = 0; i < 2; ++i) {
      auto buffer = std::make_unique<char[]>(kUpload);
      buffer[kUpload - 1] = 1;
      asm volatile("" : : "r"(buffer.get()) : "memory");
    }
  });
  worker.join();
  EXPECT_LT(::mallinfo2().fordblks, kUpload / 2);
}

}  // namespace
