// Substitute hid.dll for the handset library's tests: answers attributes and
// capabilities of the simulated device being probed (the one whose path the
// substitute setupapi.dll handed out last on this thread) and records every
// feature report byte for byte with the device it went to, also in the file
// kSimReportsVariable names when a test runs a host program in a process of
// its own. A test may hold one report of a device in the middle of its
// transfer, to take the handset away at exactly that moment.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tests/win/usbfone_sim/sim_exports.h"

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
std::deque<SimFeatureReport> g_reports;
int g_bad_handle_sends = 0;

// A report to be held in transfer: armed for a device, the next report sent
// to it waits until the test releases it (or kMaxHoldMs passed).
constexpr DWORD kMaxHoldMs = 10000;
struct Hold {
  std::string device;
  bool armed = false;
  bool holding = false;  // a report is in its hold (until it saw the release)
  HANDLE held = nullptr;     // manual reset: a report is being held
  HANDLE release = nullptr;  // manual reset: let it go on
};
std::vector<Hold> g_holds;  // under g_mutex; the events live as long as the process

Hold& HoldFor(const std::string& device) {
  for (Hold& hold : g_holds) {
    if (hold.device == device) return hold;
  }
  Hold hold;
  hold.device = device;
  hold.held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  hold.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_holds.push_back(hold);
  return g_holds.back();
}

// The path of the simulated device (a named pipe) that handle is open on, as
// the substitute setupapi.dll lists it: "\\.\pipe" and the pipe's name.
std::string DeviceOf(HANDLE handle) {
  // Looked up at run time: the 32-bit build declares only what Windows XP has.
  using Query = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
  static const Query query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
  constexpr int kFileNameInfo = 2;
  struct {
    DWORD length;
    WCHAR name[200];
  } info{};
  if (query == nullptr || !query(handle, kFileNameInfo, &info, sizeof info)) return {};
  std::string path = "\\\\.\\pipe";
  for (DWORD i = 0; i < info.length / sizeof(WCHAR) && i < 200; ++i) {
    path += static_cast<char>(info.name[i]);
  }
  return path;
}

// The device the library is probing on this thread.
bool CurrentDevice(SimDevice* device) {
  HMODULE setupapi = GetModuleHandleA("setupapi.dll");
  if (setupapi == nullptr) return false;
  auto last = reinterpret_cast<decltype(&SimLastDetailPath)>(
      reinterpret_cast<void*>(GetProcAddress(setupapi, "SimLastDetailPath")));
  auto find = reinterpret_cast<decltype(&SimFindDevice)>(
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

// Moves up to max of the oldest reports out (a long run keeps the record
// short this way); returns how many.
int WINAPI SimTakeFeatureReports(SimFeatureReport* out, int max) {
  std::lock_guard lock(g_mutex);
  int taken = 0;
  for (; taken < max && !g_reports.empty(); ++taken) {
    out[taken] = g_reports.front();
    g_reports.pop_front();
  }
  return taken;
}

// The next report sent to the device at path waits in its transfer until
// SimReleaseReport.
void WINAPI SimHoldNextReport(const char* path) {
  std::unique_lock lock(g_mutex);
  // The report held before must have seen its release before it is reset.
  while (HoldFor(path).holding) {
    lock.unlock();
    Sleep(1);
    lock.lock();
  }
  Hold& hold = HoldFor(path);
  ResetEvent(hold.held);
  ResetEvent(hold.release);
  hold.armed = true;
}

// Whether a report to the device at path is held, waiting up to ms for one.
BOOL WINAPI SimWaitHeldReport(const char* path, DWORD ms) {
  HANDLE held = nullptr;
  {
    std::lock_guard lock(g_mutex);
    held = HoldFor(path).held;
  }
  return WaitForSingleObject(held, ms) == WAIT_OBJECT_0;
}

// Lets a held report of the device at path go on (and disarms the hold).
void WINAPI SimReleaseReport(const char* path) {
  std::lock_guard lock(g_mutex);
  Hold& hold = HoldFor(path);
  hold.armed = false;
  SetEvent(hold.release);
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
  const std::string device = DeviceOf(handle);
  std::strncpy(report.device, device.c_str(), sizeof report.device - 1);
  HANDLE release = nullptr;
  {
    std::lock_guard lock(g_mutex);
    for (Hold& hold : g_holds) {
      if (hold.armed && hold.device == device) {
        hold.armed = false;
        hold.holding = true;
        release = hold.release;
        SetEvent(hold.held);
      }
    }
  }
  if (release != nullptr) {
    WaitForSingleObject(release, kMaxHoldMs);
    std::lock_guard lock(g_mutex);
    HoldFor(device).holding = false;
  }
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
  report.delivered = delivered ? 1 : 0;
  std::lock_guard lock(g_mutex);
  if (!report.handle_was_open) ++g_bad_handle_sends;
  g_reports.push_back(report);
  AppendToFile(report);
  return delivered ? TRUE : FALSE;
}

}  // extern "C"
