// The COM port list over a stand-in for the device-installation and registry calls: the
// real enumeration code meets entries, values and failures as the system reports them.

#include "cps/link/com_port_list.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeEntry {
  std::wstring instanceId;
  std::wstring portName;
  DWORD type = REG_SZ;
  // The value's size in bytes as the registry reports it; 0 for that of portName and its end.
  DWORD size = 0;
};

// What the stand-in reports; one test at a time uses it.
struct FakeSystem {
  std::vector<FakeEntry> entries;
  // The error left once the entries run out. The default is the normal end; another code makes the
  // enumeration look broken off after the last entry.
  DWORD endOfEnumeration = ERROR_NO_MORE_ITEMS;
  bool noDeviceSet = false;
  // Goes up with an open and down with a close, so a listing that balances them leaves 0.
  int openKeys = 0;
  bool released = false;
};
FakeSystem fake;

HDEVINFO const kFakeSet = reinterpret_cast<HDEVINFO>(0x5e7);

HDEVINFO WINAPI fakeGetClassDevs(const GUID*, PCWSTR, HWND, DWORD flags) {
  // The flags must match exactly. A listing that asks for another set of devices gets the same
  // failure as noDeviceSet.
  if (fake.noDeviceSet || flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) return INVALID_HANDLE_VALUE;
  return kFakeSet;
}

BOOL WINAPI fakeEnumDeviceInfo(HDEVINFO, DWORD index, PSP_DEVINFO_DATA device) {
  if (index >= fake.entries.size()) {
    ::SetLastError(fake.endOfEnumeration);
    return FALSE;
  }
  // The later calls receive only this structure, so the index has to travel in it.
  device->DevInst = index;
  return TRUE;
}

BOOL WINAPI fakeGetDeviceInstanceId(HDEVINFO, PSP_DEVINFO_DATA device, PWSTR out, DWORD chars, PDWORD) {
  const std::wstring& id = fake.entries[device->DevInst].instanceId;
  // The terminator needs room too: a 200-character identifier takes 201.
  if (id.size() + 1 > chars) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(out, id.c_str(), id.size() + 1);
  return TRUE;
}

HKEY WINAPI fakeOpenDevRegKey(HDEVINFO, PSP_DEVINFO_DATA device, DWORD, DWORD, DWORD, REGSAM) {
  ++fake.openKeys;
  // One is added so that entry 0 does not give a null handle; fakeQueryValue takes it off again.
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(device->DevInst + 1));
}

LSTATUS WINAPI fakeQueryValue(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  const FakeEntry& entry = fake.entries[reinterpret_cast<std::uintptr_t>(key) - 1];
  if (std::wstring_view(name) != L"PortName") return ERROR_FILE_NOT_FOUND;
  // Without a set size, COM7 counts as (4 + 1) * 2 = 10 bytes.
  const DWORD bytes = entry.size != 0 ? entry.size : static_cast<DWORD>((entry.portName.size() + 1) * sizeof(wchar_t));
  // On entry, size holds the caller's capacity; after success it holds the value's reported size.
  if (bytes > *size) return ERROR_MORE_DATA;
  // The copy stops at the string's terminator even when the reported size is larger, so it does
  // not read past the string. With size 7, COM8 arrives as three whole characters and half of the
  // fourth.
  std::memcpy(data, entry.portName.c_str(), std::min<std::size_t>(bytes, (entry.portName.size() + 1) * sizeof(wchar_t)));
  *type = entry.type;
  *size = bytes;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI fakeCloseKey(HKEY) {
  --fake.openKeys;
  return ERROR_SUCCESS;
}

BOOL WINAPI fakeDestroyDeviceInfoList(HDEVINFO set) {
  // True only if the handle given back is the one fakeGetClassDevs handed out.
  fake.released = set == kFakeSet;
  return TRUE;
}

// The initializers are positional, so their order must follow the members of cps::DeviceSetup.
constexpr cps::DeviceSetup kFakeSetup{fakeGetClassDevs,  fakeEnumDeviceInfo,        fakeGetDeviceInstanceId,
                                      fakeOpenDevRegKey, fakeDestroyDeviceInfoList, fakeQueryValue,
                                      fakeCloseKey};

class ComPortList : public testing::Test {
 protected:
  // The fake functions share one global, so each test starts from the defaults.
  void SetUp() override { fake = {}; }
  std::vector<cps::SerialPort> list() { return cps::listComPorts(kFakeSetup); }
};

TEST_F(ComPortList, DescribesEachPortByItsUsbIdentity) {
  fake.entries = {
      {L"USB\\VID_36B7&PID_0001\\5&2A7C1F0&0&2", L"COM7"},
      {L"USB\\VID_1A86&PID_7523\\6&1B2C3D4&0&1", L"COM3"},
      {L"ACPI\\PNP0501\\1", L"COM1"},
      {L"FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000", L"COM12"},
  };
  const auto ports = list();
  ASSERT_EQ(ports.size(), 4u);
  // Byte order: COM12 before COM3.
  EXPECT_EQ(ports[0].Path, "COM1");
  EXPECT_EQ(ports[0].Kind, "USB 串口");
  EXPECT_EQ(ports[0].VID, "");
  EXPECT_EQ(ports[0].Serial, "ACPI\\PNP0501\\1");
  EXPECT_EQ(ports[1].Path, "COM12");
  EXPECT_EQ(ports[1].VID, "") << "only a USB\\ instance carries the identity";
  EXPECT_EQ(ports[2].Path, "COM3");
  EXPECT_EQ(ports[2].Kind, "USB 串口 1A86:7523");
  // The identity fields are in lower case, while Kind shows the same digits in upper case.
  EXPECT_EQ(ports[2].VID, "1a86");
  EXPECT_EQ(ports[2].PID, "7523");
  EXPECT_FALSE(ports[2].NormalRadio);
  EXPECT_EQ(ports[3].Path, "COM7");
  EXPECT_EQ(ports[3].Device, "COM7");
  EXPECT_EQ(ports[3].Kind, "应用串口 36B7:0001");
  EXPECT_TRUE(ports[3].NormalRadio);
  EXPECT_EQ(ports[3].Serial, "USB\\VID_36B7&PID_0001\\5&2A7C1F0&0&2");
  EXPECT_EQ(ports[3].Manufacturer, "");
  EXPECT_EQ(ports[3].Product, "");
  EXPECT_EQ(fake.openKeys, 0) << "every registry key is closed";
  EXPECT_TRUE(fake.released);
}

// Names are compared without regard to case: com4 repeats COM4, and the entry enumerated first
// wins.
TEST_F(ComPortList, KeepsTheFirstOfTwoEntriesWithOneName) {
  fake.entries = {{L"USB\\VID_36B7&PID_0001\\first", L"COM4"}, {L"USB\\VID_1A86&PID_7523\\second", L"com4"}};
  const auto ports = list();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].Serial, "USB\\VID_36B7&PID_0001\\first");
}

TEST_F(ComPortList, LeavesOutEntriesWhoseNameOrValueIsUnusable) {
  const std::wstring tooLongId(200, L'X');
  fake.entries = {
      {L"USB\\VID_1A86&PID_7523\\ok", L" com5 "},
      {L"ACPI\\PNP0400\\1", L"LPT1"},
      {L"ACPI\\PNP0501\\2", L"COM6", REG_EXPAND_SZ},
      {L"ACPI\\PNP0501\\3", L"COM8", REG_SZ, 7},    // an odd size
      {L"ACPI\\PNP0501\\4", L"COM9", REG_SZ, 130},  // over 128 bytes
      {tooLongId, L"COM10"},                        // no room for the instance identifier
  };
  const auto ports = list();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].Path, "COM5");
}

TEST_F(ComPortList, IsEmptyWhenTheSystemFails) {
  fake.entries = {{L"USB\\VID_36B7&PID_0001\\1", L"COM7"}};
  // Any entry found before the failure is dropped too: COM7 was enumerated, yet the list is empty.
  fake.endOfEnumeration = ERROR_INVALID_DATA;
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(fake.released) << "the device set is released in every case";
  // Clears the error and the released flag, so the second case fails only for want of a device
  // set.
  fake = {};
  fake.entries = {{L"USB\\VID_36B7&PID_0001\\1", L"COM7"}};
  fake.noDeviceSet = true;
  EXPECT_TRUE(list().empty());
}

}  // namespace
