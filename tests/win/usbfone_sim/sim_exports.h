// The controls the substitute hid.dll and setupapi.dll export to the tests,
// declared once: the substitutes' sources include this, so their definitions
// are compiled against these declarations, and SimExports binds them in a
// test program that loaded the substitutes, each pointer of its export's
// type.
#pragma once

#include <windows.h>

#include "tests/win/usbfone_sim/sim_config.h"

extern "C" {

// hid.dll
int WINAPI SimHidMarker();
int WINAPI SimFeatureReportCount();
BOOL WINAPI SimGetFeatureReport(int index, SimFeatureReport* out);
int WINAPI SimTakeFeatureReports(SimFeatureReport* out, int max);
void WINAPI SimHoldNextReport(const char* path);
BOOL WINAPI SimWaitHeldReport(const char* path, DWORD ms);
void WINAPI SimReleaseReport(const char* path);
void WINAPI SimClearFeatureReports();
void WINAPI SimSetTransferMs(DWORD ms);
int WINAPI SimBadHandleSends();

// setupapi.dll
int WINAPI SimSetupapiMarker();
void WINAPI SimSetDevices(const SimDevice* devices, int count);
BOOL WINAPI SimFindDevice(const char* path, SimDevice* out);
const char* WINAPI SimLastDetailPath();
int WINAPI SimScanTimes(DWORD* out, int max);
void WINAPI SimClearScanTimes();
void WINAPI SimSetEnumDelayMs(DWORD ms);
int WINAPI SimEnumCount();

}  // extern "C"

namespace wintest {

// member, module (hid or setupapi), export name
#define SIM_TEST_EXPORTS(X)                             \
  X(hid_marker, hid, SimHidMarker)                      \
  X(report_count, hid, SimFeatureReportCount)           \
  X(get_report, hid, SimGetFeatureReport)               \
  X(take_reports, hid, SimTakeFeatureReports)           \
  X(hold, hid, SimHoldNextReport)                       \
  X(wait_held, hid, SimWaitHeldReport)                  \
  X(release, hid, SimReleaseReport)                     \
  X(clear_reports, hid, SimClearFeatureReports)         \
  X(set_transfer_ms, hid, SimSetTransferMs)             \
  X(bad_sends, hid, SimBadHandleSends)                  \
  X(setupapi_marker, setupapi, SimSetupapiMarker)       \
  X(set_devices, setupapi, SimSetDevices)               \
  X(find_device, setupapi, SimFindDevice)               \
  X(last_detail_path, setupapi, SimLastDetailPath)      \
  X(scan_times, setupapi, SimScanTimes)                 \
  X(clear_scan_times, setupapi, SimClearScanTimes)      \
  X(set_enum_delay_ms, setupapi, SimSetEnumDelayMs)     \
  X(enum_count, setupapi, SimEnumCount)

struct SimExports {
#define SIM_TEST_MEMBER(member, module, name) decltype(&name) member = nullptr;
  SIM_TEST_EXPORTS(SIM_TEST_MEMBER)
#undef SIM_TEST_MEMBER

  // Binds every control of the two substitutes by name; whether all of them
  // were there (a system DLL of the same name has none).
  bool Bind(HMODULE hid, HMODULE setupapi) {
    bool all = true;
#define SIM_TEST_BIND(member, module, name)       \
  member = Bound<decltype(&name)>(module, #name); \
  all = all && member != nullptr;
    SIM_TEST_EXPORTS(SIM_TEST_BIND)
#undef SIM_TEST_BIND
    return all;
  }
  // The same for the substitutes already loaded in this process.
  bool Bind() { return Bind(GetModuleHandleA("hid.dll"), GetModuleHandleA("setupapi.dll")); }

 private:
  template <typename F>
  static F Bound(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

#undef SIM_TEST_EXPORTS

}  // namespace wintest
