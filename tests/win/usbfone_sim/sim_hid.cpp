// Substitute hid.dll for the handset library's tests: answers attributes and
// capabilities of the simulated device being probed (the one whose path the
// substitute setupapi.dll handed out last on this thread) and records every
// feature report byte for byte, also in the file kSimReportsVariable names
// when a test runs a host program in a process of its own.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/win/usbfone_sim/sim_config.h"

namespace {

// The parts of the HID structures this substitute fills in.
struct Attributes {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};

struct Caps {
  USHORT Usage;
  USHORT UsagePage;
  USHORT InputReportByteLength;
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
  USHORT Reserved[17];
  USHORT NumberLinkCollectionNodes;
  USHORT NumberInputButtonCaps;
  USHORT NumberInputValueCaps;
  USHORT NumberInputDataIndices;
  USHORT NumberOutputButtonCaps;
  USHORT NumberOutputValueCaps;
  USHORT NumberOutputDataIndices;
  USHORT NumberFeatureButtonCaps;
  USHORT NumberFeatureValueCaps;
  USHORT NumberFeatureDataIndices;
};

constexpr LONG kHidpStatusSuccess = 0x00110000;
constexpr LONG kHidpStatusInvalidPreparsedData = static_cast<LONG>(0xC0110001);
constexpr uint32_t kPreparsedTag = 0x50524550;
// A control transfer takes a few milliseconds on a real bus.
std::atomic<DWORD> g_transfer_ms{5};

struct Preparsed {
  uint32_t tag;
  SimDevice device;
};

std::mutex g_mutex;
std::vector<SimFeatureReport> g_reports;
int g_bad_handle_sends = 0;

// The device the library is probing on this thread.
bool CurrentDevice(SimDevice* device) {
  HMODULE setupapi = GetModuleHandleA("setupapi.dll");
  if (setupapi == nullptr) return false;
  auto last = reinterpret_cast<const char*(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(setupapi, "SimLastDetailPath")));
  auto find = reinterpret_cast<BOOL(WINAPI*)(const char*, SimDevice*)>(
      reinterpret_cast<void*>(GetProcAddress(setupapi, "SimFindDevice")));
  return last != nullptr && find != nullptr && find(last(), device);
}

// Whether handle is open at all: a closed one fails with ERROR_INVALID_HANDLE.
bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

// Whether the simulated device is still there (its server end not closed).
bool IsConnectedPipe(HANDLE handle) {
  DWORD flags = 0;
  return GetNamedPipeInfo(handle, &flags, nullptr, nullptr, nullptr) != 0;
}

// Appends the report to the file the environment names, if any (under g_mutex).
void AppendToFile(const SimFeatureReport& report) {
  char path[MAX_PATH];
  const DWORD size = GetEnvironmentVariableA(kSimReportsVariable, path, sizeof path);
  if (size == 0 || size >= sizeof path) return;
  std::string line;
  char hex[4];
  for (uint32_t i = 0; i < report.length && i < sizeof report.bytes; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", report.bytes[i]);
    line += hex;
  }
  line += "\r\n";
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" {

int WINAPI SimHidMarker() { return kSimMarker; }

int WINAPI SimFeatureReportCount() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_reports.size());
}

BOOL WINAPI SimGetFeatureReport(int index, SimFeatureReport* out) {
  std::lock_guard lock(g_mutex);
  if (index < 0 || index >= static_cast<int>(g_reports.size())) return FALSE;
  *out = g_reports[static_cast<size_t>(index)];
  return TRUE;
}

void WINAPI SimClearFeatureReports() {
  std::lock_guard lock(g_mutex);
  g_reports.clear();
  g_bad_handle_sends = 0;
}

// How long each feature report takes (0: accepted at once, unchecked).
void WINAPI SimSetTransferMs(DWORD ms) { g_transfer_ms = ms; }

int WINAPI SimBadHandleSends() {
  std::lock_guard lock(g_mutex);
  return g_bad_handle_sends;
}

void WINAPI Sim_HidD_GetHidGuid(GUID* guid) {
  // Windows' HID interface class.
  *guid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN WINAPI Sim_HidD_GetAttributes(HANDLE, Attributes* attributes) {
  SimDevice device;
  if (attributes == nullptr || !CurrentDevice(&device)) return FALSE;
  attributes->VendorID = device.vendor;
  attributes->ProductID = device.product;
  attributes->VersionNumber = 0x0100;
  return TRUE;
}

BOOLEAN WINAPI Sim_HidD_GetPreparsedData(HANDLE, void** preparsed) {
  SimDevice device;
  if (preparsed == nullptr || !CurrentDevice(&device)) return FALSE;
  *preparsed = new Preparsed{kPreparsedTag, device};
  return TRUE;
}

BOOLEAN WINAPI Sim_HidD_FreePreparsedData(void* preparsed) {
  delete static_cast<Preparsed*>(preparsed);
  return TRUE;
}

LONG WINAPI Sim_HidP_GetCaps(void* preparsed, Caps* caps) {
  auto* data = static_cast<Preparsed*>(preparsed);
  if (data == nullptr || data->tag != kPreparsedTag) return kHidpStatusInvalidPreparsedData;
  *caps = Caps{};
  caps->Usage = 1;
  caps->UsagePage = 0xFF00;
  caps->InputReportByteLength = data->device.input_length;
  caps->OutputReportByteLength = data->device.output_length;
  caps->FeatureReportByteLength = data->device.feature_length;
  return kHidpStatusSuccess;
}

BOOLEAN WINAPI Sim_HidD_SetFeature(HANDLE handle, void* buffer, ULONG length) {
  SimFeatureReport report{};
  report.length = length;
  std::memcpy(report.bytes, buffer, std::min<size_t>(length, sizeof report.bytes));
  // A control transfer takes a few milliseconds on a real bus; the handle
  // must stay open for all of it.
  const DWORD ms = g_transfer_ms.load();
  bool delivered = true;
  if (ms == 0) {
    // A device that accepts every report at once, for measurements: no
    // checks that would cost calls of their own.
    report.handle_was_open = 1;
  } else {
    const bool open_before = IsOpenHandle(handle);
    Sleep(ms);
    report.handle_was_open = open_before && IsOpenHandle(handle) ? 1 : 0;
    delivered = report.handle_was_open && IsConnectedPipe(handle);
  }
  std::lock_guard lock(g_mutex);
  if (!report.handle_was_open) ++g_bad_handle_sends;
  g_reports.push_back(report);
  AppendToFile(report);
  return delivered ? TRUE : FALSE;
}

}  // extern "C"
