#include <windows.h>

#include <io.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "cps/core/secret.hpp"
#include "cps/core/windows_text.hpp"
#include "shell/fd_input.hpp"

// A pipe's or a console's read cannot be waited for beside a cancellation, and Wine
// cannot cancel a read that has begun: a thread of the input's own does each read, when
// one is asked for, while the asking thread waits for it or for its context. A read that
// the context left waiting goes on; what it brings is the next call's.
namespace shell {

namespace {

constexpr DWORD kChunkBytes = 64u << 10;
constexpr DWORD kConsoleUnits = 4096;
// Ctrl+Z typed at the start of a console line ends the input, as the C runtime has it.
constexpr wchar_t kConsoleEnd = 0x1A;

cps::Error readFailure(DWORD code) { return cps::errorf("读取输入：%s", cps::windowsErrorText(code)); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The result of one read.
struct Chunk {
  std::string bytes;
  bool ended = false;
  DWORD error = ERROR_SUCCESS;  // a failure other than the end of the input
};

Chunk readBytes(HANDLE handle) {
  Chunk chunk;
  chunk.bytes.resize(kChunkBytes);
  DWORD got = 0;
  if (!::ReadFile(handle, chunk.bytes.data(), kChunkBytes, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    chunk.ended = error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
    if (!chunk.ended && error != ERROR_OPERATION_ABORTED) chunk.error = error;
  } else if (got == 0) {
    chunk.ended = true;
  }
  chunk.bytes.resize(got);
  return chunk;
}

// Typed text as UTF-8 with '\n' line ends. A surrogate pair split between two reads is
// held until its second half comes.
class ConsoleText {
 public:
  Chunk read(HANDLE handle) {
    Chunk chunk;
    std::wstring units(kConsoleUnits, L'\0');
    std::size_t held = 0;
    if (pendingHigh_ != 0) units[held++] = pendingHigh_;
    pendingHigh_ = 0;
    DWORD got = 0;
    // Ctrl+C ends the read with nothing (or an aborted read): no line, no end.
    if (!::ReadConsoleW(handle, units.data() + held, static_cast<DWORD>(units.size() - held), &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_OPERATION_ABORTED) chunk.error = error;
      got = 0;
    }
    units.resize(held + got);
    if (got > 0 && units[held] == kConsoleEnd) {
      chunk.ended = true;
    } else {
      if (!units.empty() && IS_HIGH_SURROGATE(units.back())) {
        pendingHigh_ = units.back();
        units.pop_back();
      }
      dropCarriageReturns(units);
      chunk.bytes = cps::narrow(units);
    }
    cps::secureWipe(units.data(), units.size() * sizeof(wchar_t));
    return chunk;
  }

 private:
  static void dropCarriageReturns(std::wstring& units) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i] == L'\r' && i + 1 < units.size() && units[i + 1] == L'\n') continue;
      units[kept++] = units[i];
    }
    units.resize(kept);
  }

  wchar_t pendingHigh_ = 0;
};

// What the asking side and the reading thread share; it outlives the input while a
// read goes on.
struct ReadState {
  enum class Phase { Idle, Asked, Reading };

  std::mutex mu;
  std::condition_variable_any changed;
  Phase phase = Phase::Idle;
  std::optional<Chunk> done;  // a finished read not yet taken
  bool quit = false;
};

void readWhenAsked(const std::shared_ptr<ReadState>& state, HANDLE handle, bool console) {
  ConsoleText text;
  std::unique_lock lock(state->mu);
  while (true) {
    state->changed.wait(lock, [&] { return state->quit || state->phase == ReadState::Phase::Asked; });
    if (state->quit) return;
    state->phase = ReadState::Phase::Reading;
    lock.unlock();
    Chunk chunk = console ? text.read(handle) : readBytes(handle);
    lock.lock();
    state->done = std::move(chunk);
    state->phase = ReadState::Phase::Idle;
    state->changed.notify_all();
  }
}

class ThreadedInput final : public FdInput {
 public:
  explicit ThreadedInput(int fd) : handle_(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) {}

  // A read under way cannot be stopped: its thread is left to end with it.
  ~ThreadedInput() override {
    if (!reader_.joinable()) return;
    std::unique_lock lock(state_->mu);
    state_->quit = true;
    state_->changed.notify_all();
    const bool reading = state_->phase == ReadState::Phase::Reading;
    lock.unlock();
    if (reading) reader_.detach();
    else reader_.join();
  }
  ThreadedInput(const ThreadedInput&) = delete;
  ThreadedInput& operator=(const ThreadedInput&) = delete;

  cps::Result<bool> readInto(const cps::Context& ctx, LineBuffer& lines) override {
    // The C runtime answers -1 for a closed descriptor, -2 for one a program without a
    // console never had.
    if (reinterpret_cast<intptr_t>(handle_) < 0) return cps::fail(readFailure(ERROR_INVALID_HANDLE));
    if (!reader_.joinable()) {
      reader_ = std::thread(readWhenAsked, state_, handle_, isConsole(handle_));
    }
    std::unique_lock lock(state_->mu);
    if (!state_->done && state_->phase == ReadState::Phase::Idle) {
      state_->phase = ReadState::Phase::Asked;
      state_->changed.notify_all();
    }
    if (!cps::waitFor(ctx, state_->changed, lock, [&] { return state_->done.has_value(); })) return true;
    Chunk chunk = std::move(*state_->done);
    state_->done.reset();
    lock.unlock();
    lines.append(chunk.bytes);
    cps::wipe(chunk.bytes);
    if (chunk.error != ERROR_SUCCESS) return cps::fail(readFailure(chunk.error));
    return !chunk.ended;
  }

 private:
  HANDLE handle_;
  std::shared_ptr<ReadState> state_ = std::make_shared<ReadState>();
  std::thread reader_;
};

}  // namespace

std::unique_ptr<FdInput> openFdInput(int fd) { return std::make_unique<ThreadedInput>(fd); }

}  // namespace shell
