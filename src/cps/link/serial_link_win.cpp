/*
 * Runs a COM port as a Link on blocking Win32 calls. OpenSerial keeps the port's state and
 * timeouts, applies the radio's settings and hands out the link with its close function. Before
 * each ReadFile or WriteFile the time left until the deadline is turned into port timeouts, since
 * nothing else would end a blocked call. Operations share a lock that close takes exclusively,
 * after raising a flag that makes the next check fail.
 */
#include "cps/link/serial_link.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"
#include "cps/link/serial_ports.hpp"

// A COM port through the Win32 communications API: synchronous reads and writes bounded
// by the port's own timeouts, which are set from the deadline before each operation.
namespace cps {
namespace {

using std::chrono::milliseconds;

constexpr DWORD kLongestWaitMs = 3000;
constexpr DWORD kReadSliceMs = 30;
// Once a first byte has arrived, a gap of this length ends the read, so a short reply is not held
// back until the slice is over.
constexpr DWORD kReadIntervalMs = 5;
constexpr DWORD kRadioBaud = 38400;

Error callFailed(std::string_view call, DWORD code) { return errorf("%s：%w", call, Error::plain(windowsErrorText(code))); }

// 8N1 in binary mode, DTR on, RTS off, no flow control of either kind, no parity
// checking; the other fields keep what the port had.
DCB radioLineSettings(DCB settings) {
  settings.BaudRate = kRadioBaud;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  // Windows supports binary mode only, so this must stay TRUE.
  settings.fBinary = TRUE;
  settings.fParity = FALSE;
  settings.fDtrControl = DTR_CONTROL_ENABLE;
  settings.fRtsControl = RTS_CONTROL_DISABLE;
  settings.fOutxCtsFlow = FALSE;
  settings.fOutxDsrFlow = FALSE;
  settings.fOutX = FALSE;
  settings.fInX = FALSE;
  // SetCommState refuses equal Xon and Xoff characters, so they must differ even with software
  // flow control off.
  settings.XonChar = 0x11;
  settings.XoffChar = 0x13;
  return settings;
}

// T: the time left until the deadline in whole milliseconds (rounded up), at most 3 s.
COMMTIMEOUTS timeoutsFor(DWORD t) {
  // With 12 ms left both limits are 12; with 3000 the read limit is 30 and the write limit 3000. T
  // must not be 0, because a zero constant with a zero multiplier means no total timeout at all.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = kReadIntervalMs;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = std::min(t, kReadSliceMs);
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = t;
  return timeouts;
}

// Owns the handle from construction on; INVALID_HANDLE_VALUE marks it closed. Saved settings that
// could not be read stay empty and are not restored.
class ComPort final : public Link, public LineStateProbe {
 public:
  ComPort(std::string name, HANDLE handle, std::optional<DCB> savedState, std::optional<COMMTIMEOUTS> savedTimeouts)
      : name_(std::move(name)), handle_(handle), savedState_(savedState), savedTimeouts_(savedTimeouts) {}
  ~ComPort() override { (void)close(); }

  Result<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return 0;
    std::shared_lock lock(lifetime_);
    while (true) {
      CPS_TRY(usable());
      CPS_ASSIGN_OR_RETURN(auto&& t, timeLeft());
      CPS_TRY(applyTimeouts(t));
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
      if (!::ReadFile(handle_, buffer.data(), want, &n, nullptr)) return fail(ioFailed("读取串口 %s：%w"));
      // A count of 0 means the slice ran out without data; the loop then checks closing and the
      // deadline before it reads again.
      if (n > 0) return static_cast<std::size_t>(n);
    }
  }

  Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return 0;
    // The write is a single call, not sliced, so a close from another thread can wait for the
    // whole write timeout, up to 3 s.
    std::shared_lock lock(lifetime_);
    CPS_TRY(usable());
    CPS_ASSIGN_OR_RETURN(auto&& t, timeLeft());
    CPS_TRY(applyTimeouts(t));
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (!::WriteFile(handle_, bytes.data(), want, &n, nullptr)) return fail(ioFailed("写入串口 %s：%w"));
    // The count may fall short of the request when the timeout ran out; the caller has to compare
    // it, as writeWholeFrame does.
    return static_cast<std::size_t>(n);
  }

  Result<void> SetDeadline(Clock::time_point deadline) override {
    deadline_.store(deadline);
    return {};
  }

  LineStateProbe* lineStateProbe() override { return this; }

  bool disconnected() override {
    std::shared_lock lock(lifetime_);
    DCB fresh{};
    // GetCommState needs the structure's size filled in beforehand.
    fresh.DCBlength = sizeof fresh;
    return handle_ == INVALID_HANDLE_VALUE || !::GetCommState(handle_, &fresh);
  }

  // Runs once; the kept settings go back (their errors do not count) before the handle closes.
  Result<void> close() {
    // Set before the lock is requested, because a read without a deadline would otherwise loop on
    // and keep its shared lock.
    closing_.store(true);  // a waiting read notices within one slice
    std::unique_lock lock(lifetime_);
    if (handle_ == INVALID_HANDLE_VALUE) return {};
    if (savedState_) ::SetCommState(handle_, &*savedState_);
    if (savedTimeouts_) ::SetCommTimeouts(handle_, &*savedTimeouts_);
    // Clearing the member first makes a later close, including the destructor's, return early
    // instead of closing the handle twice.
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!::CloseHandle(handle)) return fail(errorf("关闭串口 %s：%w", name_, Error::plain(windowsErrorText(::GetLastError()))));
    return {};
  }

 private:
  Result<void> usable() const {
    if (closing_.load() || handle_ == INVALID_HANDLE_VALUE) return fail(Error::plain(formatMessage("串口 %s 已关闭", name_)));
    return {};
  }

  Result<DWORD> timeLeft() const {
    const auto deadline = deadline_.load();
    if (deadline == kNoDeadline) return kLongestWaitMs;
    const auto now = Clock::now();
    if (now >= deadline) return fail(Error::deadline());
    // Rounding up keeps the result at 1 or more while the deadline is still ahead, which
    // timeoutsFor relies on.
    const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(left, kLongestWaitMs));
  }

  Result<void> applyTimeouts(DWORD t) const {
    COMMTIMEOUTS timeouts = timeoutsFor(t);
    if (!::SetCommTimeouts(handle_, &timeouts)) return fail(callFailed("SetCommTimeouts", ::GetLastError()));
    return {};
  }

  // A port whose state can no longer be read was unplugged: that ends the stream.
  Error ioFailed(std::string_view format) const {
    // Taken first, because ClearCommError can overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    DWORD errors = 0;
    if (!::ClearCommError(handle_, &errors, nullptr)) {
      return Error::wrap(formatMessage("串口 %s 已断开", name_), Error::endOfStream());
    }
    return errorf(format, name_, Error::plain(windowsErrorText(code)));
  }

  const std::string name_;
  HANDLE handle_;
  std::optional<DCB> savedState_;
  std::optional<COMMTIMEOUTS> savedTimeouts_;
  std::atomic<Clock::time_point> deadline_{kNoDeadline};
  std::atomic<bool> closing_{false};
  // Shared by every use of the handle, exclusive for closing it.
  mutable std::shared_mutex lifetime_;
};

Result<HANDLE> openDevice(const std::string& name) {
  // The device prefix is required for names such as COM10; without it CreateFileW finds only COM1
  // to COM9.
  const std::wstring device = widen("\\\\.\\" + name);
  // A share mode of 0 makes the open exclusive, and without the overlapped flag reads and writes
  // block.
  HANDLE handle = ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail(errorf("打开 %s：%w", name, Error::plain(windowsErrorText(::GetLastError()))));
  }
  return handle;
}

}  // namespace

Result<OpenedSerial> OpenSerial(std::string_view requested) {
  CPS_ASSIGN_OR_RETURN(auto&& name, normalizeCOMPort(requested));
  CPS_ASSIGN_OR_RETURN(auto&& handle, openDevice(name));
  std::optional<DCB> savedState;
  std::optional<COMMTIMEOUTS> savedTimeouts;
  DCB state{};
  state.DCBlength = sizeof state;
  // If the state cannot be read, the radio settings are built on a zeroed structure and there is
  // nothing to restore on close.
  if (::GetCommState(handle, &state)) {
    savedState = state;
    COMMTIMEOUTS timeouts{};
    if (::GetCommTimeouts(handle, &timeouts)) savedTimeouts = timeouts;
  }
  // The link owns the handle from here on, so each failure below closes through it and puts the
  // kept settings back.
  auto link = std::make_shared<ComPort>(name, handle, savedState, savedTimeouts);
  DCB settings = radioLineSettings(state);
  if (!::SetCommState(handle, &settings)) {
    // The error is built before close runs, since the calls in close can change the last error
    // code.
    Error error = callFailed("SetCommState", ::GetLastError());
    (void)link->close();
    return fail(error);
  }
  // Done after the new settings are in force, so bytes received at another speed are discarded as
  // well.
  if (!::PurgeComm(handle, PURGE_RXCLEAR)) {
    Error error = errorf("清空 %s 接收队列：%w", name, Error::plain(windowsErrorText(::GetLastError())));
    (void)link->close();
    return fail(error);
  }
  // The function holds its own share of the link, so it stays callable after the caller drops the
  // link.
  return OpenedSerial{link, [link] { return link->close(); }};
}

}  // namespace cps
