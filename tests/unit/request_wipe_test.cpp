// Request text that carries a password must not stay behind in freed memory. Every
// block this test program frees is searched while the request is handled.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <sstream>
#include <string_view>

#include "cps/core/secret.hpp"
#include "shell/line_reader.hpp"
#include "shell/stdio_shell.hpp"

namespace {

// The password as the request line spells it, and as it is once decoded. The JSON
// parser keeps the raw text of the last token it read in a buffer of its own, out of
// our reach; the line's text around the password and a decoded password of up to 15
// bytes (kept inside the parser's string object) are what it never holds on the heap.
constexpr std::string_view kRequestText = R"("password":"Pw\u002d9f3c-Mark")";
constexpr std::string_view kDecoded = "Pw-9f3c-Mark";
constexpr char kRequestLine[] = R"({"id":1,"call":"login","args":{"password":"Pw\u002d9f3c-Mark"}})"
                                "\n";

std::atomic<bool> searching{false};
std::atomic<int> leftBehind{0};

void search(const void* block, std::size_t size) {
  if (!searching.load(std::memory_order_relaxed)) return;
  const std::string_view text(static_cast<const char*>(block), size);
  if (text.find(kRequestText) != std::string_view::npos || text.find(kDecoded) != std::string_view::npos) {
    ++leftBehind;
  }
}

}  // namespace

// Every unaligned form is replaced, so that a sanitizer's own allocator never meets
// a block from the other side.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  search(block, ::malloc_usable_size(block));
  std::free(block);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

namespace {

using ui::Json;

class DiscardedOutput final : public std::streambuf {
 protected:
  int overflow(int c) override {
    if (c == '\n') ++lines;
    return c;
  }

 public:
  std::atomic<int> lines{0};
};

TEST(RequestWipe, PasswordLeavesNothingInFreedMemoryOfTheStdioShell) {
  ui::CommandTable commands;
  std::atomic<bool> decoded{false};
  commands["login"] = [&](const cps::Context&, const Json& args) -> cps::Result<Json> {
    cps::SecretText password(std::in_place, args.at("password").get<std::string>());
    decoded = *password == kDecoded;
    return Json("ok");
  };
  ui::App app{"test"};
  DiscardedOutput output;
  std::ostream out(&output);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  {
    shell::FdLineReader reader(pipeFds[0]);
    auto ctx = cps::Context::background();
    searching = true;
    auto runner = std::async(std::launch::async, [&] { return shell::runStdioShell(app, commands, ctx, reader, out); });
    ASSERT_EQ(::write(pipeFds[1], kRequestLine, sizeof kRequestLine - 1), static_cast<ssize_t>(sizeof kRequestLine - 1));
    ::close(pipeFds[1]);
    EXPECT_TRUE(runner.get());
  }
  searching = false;
  ::close(pipeFds[0]);
  EXPECT_TRUE(decoded.load());
  EXPECT_EQ(output.lines.load(), 1);
  EXPECT_EQ(leftBehind.load(), 0);
}

}  // namespace
