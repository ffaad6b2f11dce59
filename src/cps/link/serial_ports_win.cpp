/*
 * Lists the COM ports present on Windows. A table of API functions is built on first use and
 * shared by later calls; listComPorts opens a device set with it, walks the devices and closes the
 * set again. For each device the port name comes from the registry and the USB ids from the
 * instance id, and describePort makes the record. A device that cannot be identified is skipped,
 * while a failure of the walk itself gives an empty list.
 */
#include "cps/link/com_port_list.hpp"


#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"
#include "cps/text/ascii_text.hpp"

// The present COM ports through the device-installation API. setupapi.dll is loaded from
// the system directory by its full path, so that no DLL beside the program stands in.
namespace cps {
namespace {

// GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr DWORD kInstanceIdChars = 200;
constexpr DWORD kMostPortNameBytes = 128;

Result<std::wstring> systemDirectory() {
  std::array<wchar_t, MAX_PATH> buffer{};
  const UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0) return fail(errorf("获取 Windows 系统目录：%w", Error::plain(windowsErrorText(::GetLastError()))));
  // When the buffer is too small, the call returns the size it needs, terminator included, instead
  // of the length written.
  if (length >= buffer.size()) return fail(Error::plain("Windows 系统目录路径过长"));
  return std::wstring(buffer.data(), length);
}

template <class F>
F entry(HMODULE library, const char* name) {
  // The pointer is null when the library lacks the export; loadDeviceSetup tests for that.
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

// Loaded once for the life of the process.
std::optional<DeviceSetup> loadDeviceSetup() {
  auto directory = systemDirectory();
  if (!directory) return std::nullopt;
  HMODULE library = ::LoadLibraryExW((*directory + L"\\setupapi.dll").c_str(), nullptr, 0);
  if (library == nullptr) return std::nullopt;
  // The entries are matched by position, so their order must follow the members of DeviceSetup.
  // The two registry functions are linked directly and need no lookup.
  DeviceSetup api{entry<DeviceSetup::GetClassDevs>(library, "SetupDiGetClassDevsW"),
                  entry<DeviceSetup::EnumDeviceInfo>(library, "SetupDiEnumDeviceInfo"),
                  entry<DeviceSetup::GetDeviceInstanceId>(library, "SetupDiGetDeviceInstanceIdW"),
                  entry<DeviceSetup::OpenDevRegKey>(library, "SetupDiOpenDevRegKey"),
                  entry<DeviceSetup::DestroyDeviceInfoList>(library, "SetupDiDestroyDeviceInfoList"), ::RegQueryValueExW,
                  ::RegCloseKey};
  if (!api.getClassDevs || !api.enumDeviceInfo || !api.getDeviceInstanceId || !api.openDevRegKey ||
      !api.destroyDeviceInfoList) {
    return std::nullopt;
  }
  return api;
}

const std::optional<DeviceSetup>& deviceSetup() {
  // Initialised once, even with concurrent first calls. A failed load is kept too, so later
  // listings come back empty without another attempt.
  static const std::optional<DeviceSetup> api = loadDeviceSetup();
  return api;
}

// The device's "PortName": a string value of an even size of at most 128 bytes that
// names a COM port.
Result<std::string> portNameOf(const DeviceSetup& api, HKEY key) {
  // 128 bytes make 64 wide characters. The size passed to the query is in bytes, not characters.
  std::array<wchar_t, kMostPortNameBytes / sizeof(wchar_t)> value{};
  DWORD type = 0;
  DWORD size = kMostPortNameBytes;
  const LSTATUS status = api.queryValue(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  if (status != ERROR_SUCCESS) return fail(Error::plain(windowsErrorText(static_cast<DWORD>(status))));
  // An odd size would end in the middle of a wide character.
  if (type != REG_SZ || size % 2 != 0 || size > kMostPortNameBytes) return fail(Error::plain("PortName 格式无效"));
  std::wstring_view text(value.data(), size / sizeof(wchar_t));
  // Registry strings may be stored with or without their terminator. "COM3" with one is 10 bytes,
  // so 5 characters, and is cut to 4 here.
  if (const auto end = text.find(L'\0'); end != std::wstring_view::npos) text = text.substr(0, end);
  return normalizeCOMPort(narrow(text));
}

// The parts are views into `text`, which must outlive them. Empty parts are kept, and an empty
// text gives one empty part: "A&&B" splits into "A", "" and "B".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;; ) {
    const auto end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// USB\VID_36B7&PID_0001\… gives vendor 36B7 and product 0001 (describePort lowers them).
void takeUsbIdentity(PortIdentity& identity) {
  const std::string id = asciiUpper(identity.serial);
  const auto parts = split(id, '\\');
  // For a device on another bus the ids stay empty, and describePort then treats it as a port
  // without a USB identity.
  if (parts.size() < 2 || parts[0] != "USB") return;
  for (std::string_view part : split(parts[1], '&')) {
    if (part.starts_with("VID_")) identity.vid = std::string(part.substr(4));
    if (part.starts_with("PID_")) identity.pid = std::string(part.substr(4));
  }
}

std::optional<PortIdentity> identify(const DeviceSetup& api, HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::array<wchar_t, kInstanceIdChars> instance{};
  // An instance id that does not fit the buffer makes the call fail, and the device is left out.
  if (!api.getDeviceInstanceId(set, &device, instance.data(), kInstanceIdChars, nullptr)) return std::nullopt;
  HKEY key = api.openDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  // This function reports failure as INVALID_HANDLE_VALUE, not as null; both are turned away
  // before the key is used.
  if (key == INVALID_HANDLE_VALUE || key == nullptr) return std::nullopt;
  auto name = portNameOf(api, key);
  // Closed before the name is checked, so the key is released on both outcomes.
  api.closeKey(key);
  if (!name) return std::nullopt;
  PortIdentity identity;
  identity.path = *name;
  // The whole instance id serves as the serial text. It has to be set before takeUsbIdentity,
  // which parses the ids out of it.
  identity.serial = narrow(instance.data());
  takeUsbIdentity(identity);
  return identity;
}

// In the system's order; nothing when the enumeration ends on anything but its last item.
std::optional<std::vector<SerialPort>> enumerate(const DeviceSetup& api, HDEVINFO set) {
  std::vector<SerialPort> ports;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    // The API requires the structure's size to be filled in before the call and fails without it.
    device.cbSize = sizeof device;
    if (!api.enumDeviceInfo(set, index, &device)) {
      // The error code must be read straight after the failed call, before another API call can
      // replace it. A walk broken off early gives nothing rather than a partial list.
      if (::GetLastError() != ERROR_NO_MORE_ITEMS) return std::nullopt;
      return ports;
    }
    if (auto identity = identify(api, set, device)) ports.push_back(describePort(*identity));
  }
}

class DeviceSetupEnumerator final : public PortEnumerator {
 public:
  std::vector<SerialPort> list() override {
    const auto& api = deviceSetup();
    return api ? listComPorts(*api) : std::vector<SerialPort>{};
  }
};

}  // namespace

std::vector<SerialPort> listComPorts(const DeviceSetup& api) {
  HDEVINFO set = api.getClassDevs(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  auto ports = enumerate(api, set);
  // The set is destroyed before the result is looked at, so a failed enumeration releases it as
  // well.
  api.destroyDeviceInfoList(set);
  return ports ? finishPortList(std::move(*ports)) : std::vector<SerialPort>{};
}

std::shared_ptr<PortEnumerator> systemPortEnumerator() { return std::make_shared<DeviceSetupEnumerator>(); }

}  // namespace cps
