// Substitute setupapi.dll for the handset library's tests: lists the
// simulated devices the test configured (each a named pipe of the test's own)
// as present HID interfaces, and notes when each scan happened. A test that
// runs a host program in a process of its own names the device in the
// environment instead (kSimDeviceVariable).
#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/win/usbfone_sim/sim_exports.h"

namespace {

std::mutex g_mutex;
std::vector<SimDevice> g_devices;
std::vector<DWORD> g_scan_times;
// A slow system's device list: each interface listed takes this long, and
// is counted.
DWORD g_enum_delay_ms = 0;
int g_enum_count = 0;
thread_local std::string t_last_path;
std::once_flag g_environment_read;

// "path;vendor;product;input length;feature length", as another process's
// test put it in this process's environment; nothing when it is not there.
void ReadEnvironment() {
  char text[512];
  const DWORD size = GetEnvironmentVariableA(kSimDeviceVariable, text, sizeof text);
  if (size == 0 || size >= sizeof text) return;
  char* fields = std::strchr(text, ';');
  if (fields == nullptr) return;
  *fields++ = '\0';
  unsigned vendor = 0, product = 0, input = 0, feature = 0;
  if (std::sscanf(fields, "%u;%u;%u;%u", &vendor, &product, &input, &feature) != 4) return;
  SimDevice device{};
  if (std::strlen(text) >= sizeof device.path) return;
  std::memcpy(device.path, text, std::strlen(text) + 1);
  device.vendor = static_cast<uint16_t>(vendor);
  device.product = static_cast<uint16_t>(product);
  device.input_length = static_cast<uint16_t>(input);
  device.output_length = 9;
  device.feature_length = static_cast<uint16_t>(feature);
  std::lock_guard lock(g_mutex);
  g_devices.assign(1, device);
}

struct InterfaceSet {
  std::vector<std::string> paths;
  std::vector<int> huge;
};

}  // namespace

extern "C" {

int WINAPI SimSetupapiMarker() { return kSimMarker; }

void WINAPI SimSetDevices(const SimDevice* devices, int count) {
  std::lock_guard lock(g_mutex);
  g_devices.assign(devices, devices + count);
}

BOOL WINAPI SimFindDevice(const char* path, SimDevice* out) {
  std::lock_guard lock(g_mutex);
  for (const SimDevice& device : g_devices) {
    if (std::strcmp(device.path, path) == 0) {
      *out = device;
      return TRUE;
    }
  }
  return FALSE;
}

const char* WINAPI SimLastDetailPath() { return t_last_path.c_str(); }

// Copies up to max scan times (GetTickCount at each class query); returns
// how many there were.
int WINAPI SimScanTimes(DWORD* out, int max) {
  std::lock_guard lock(g_mutex);
  for (int i = 0; i < max && i < static_cast<int>(g_scan_times.size()); ++i) {
    out[i] = g_scan_times[i];
  }
  return static_cast<int>(g_scan_times.size());
}

void WINAPI SimClearScanTimes() {
  std::lock_guard lock(g_mutex);
  g_scan_times.clear();
}

void WINAPI SimSetEnumDelayMs(DWORD ms) {
  std::lock_guard lock(g_mutex);
  g_enum_delay_ms = ms;
}

int WINAPI SimEnumCount() {
  std::lock_guard lock(g_mutex);
  return g_enum_count;
}

HDEVINFO WINAPI Sim_SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD) {
  std::call_once(g_environment_read, ReadEnvironment);
  auto* set = new InterfaceSet;
  std::lock_guard lock(g_mutex);
  g_scan_times.push_back(GetTickCount());
  for (const SimDevice& device : g_devices) {
    set->paths.emplace_back(device.path);
    set->huge.push_back(device.huge_detail);
  }
  return set;
}

BOOL WINAPI Sim_SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA,
                                            const GUID*, DWORD index,
                                            PSP_DEVICE_INTERFACE_DATA data) {
  auto* set = static_cast<InterfaceSet*>(handle);
  DWORD delay = 0;
  {
    std::lock_guard lock(g_mutex);
    delay = g_enum_delay_ms;
    ++g_enum_count;
  }
  if (delay > 0) Sleep(delay);
  if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (index >= set->paths.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index;
  return TRUE;
}

BOOL WINAPI Sim_SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
    PSP_DEVINFO_DATA) {
  auto* set = static_cast<InterfaceSet*>(handle);
  const std::string& path = set->paths.at(data->Reserved);
  const DWORD needed =
      set->huge.at(data->Reserved)
          ? MAXDWORD
          : static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                               path.size() + 1);
  if (required != nullptr) *required = needed;
  if (detail == nullptr || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  t_last_path = path;
  return TRUE;
}

BOOL WINAPI Sim_SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  delete static_cast<InterfaceSet*>(handle);
  return TRUE;
}

}  // extern "C"
