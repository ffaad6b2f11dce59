#pragma once

// Windows builds only.
#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "cps/link/serial_ports.hpp"

namespace cps {

// The device-installation and registry calls that list the COM ports: the system's
// (setupapi.dll from the system directory, advapi32), or a test's stand-in for them.
struct DeviceSetup {
  using GetClassDevs = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
  using EnumDeviceInfo = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
  using GetDeviceInstanceId = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, PWSTR, DWORD, PDWORD);
  using OpenDevRegKey = HKEY(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD, REGSAM);
  using DestroyDeviceInfoList = BOOL(WINAPI*)(HDEVINFO);
  using QueryValue = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  using CloseKey = LSTATUS(WINAPI*)(HKEY);

  GetClassDevs getClassDevs;
  EnumDeviceInfo enumDeviceInfo;
  GetDeviceInstanceId getDeviceInstanceId;
  OpenDevRegKey openDevRegKey;
  DestroyDeviceInfoList destroyDeviceInfoList;
  QueryValue queryValue;
  CloseKey closeKey;
};

// The present COM ports as `api` reports them: each entry's instance identifier, with
// the USB vendor and product taken from it, and its "PortName"; an entry whose name or
// value is unusable is left out, and so is a name taken already. Sorted by name; empty
// when the device set cannot be had or its enumeration fails before the last item.
std::vector<SerialPort> listComPorts(const DeviceSetup& api);

}  // namespace cps
