// Measures the real library (the 64-bit twin) with a simulated handset that
// accepts every feature report at once: the cost of a full-screen transfer,
// the time from LCDUpdateArea to the first report, the time from a key's
// input report to the host's callback, idle phases (handset open, then none)
// for the script to count the threads' wake-ups, and memory after 100 000
// updates with no handset.
// Run with tools/bench-usbfone.sh; it prints one line per measurement.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/win/usbfone_exports.h"
#include "tests/win/usbfone_sim/sim_exports.h"

namespace {

double Now();

// The message numbers the benchmark starts the library with.
constexpr uint32_t kMsgReady = 1;
constexpr uint32_t kMsgKeyDown = 3;

HANDLE g_ready = nullptr;
HANDLE g_key = nullptr;
double g_key_time = 0;
uint32_t g_key_code = 0;
void WINAPI OnNote(uint32_t message, uint32_t param1, uint32_t) {
  if (message == kMsgReady) SetEvent(g_ready);
  if (message == kMsgKeyDown) {
    g_key_time = Now();
    g_key_code = param1;
    SetEvent(g_key);
  }
}

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double ProcessCpuSeconds() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return static_cast<double>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Writes one input report into a server end of the handset's pipe: whether
// a client took it.
bool WriteReport(HANDLE pipe, const std::vector<uint8_t>& report) {
  OVERLAPPED write{};
  write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  BOOL ok = WriteFile(pipe, report.data(), static_cast<DWORD>(report.size()), nullptr, &write);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(write.hEvent, 2000) != WAIT_OBJECT_0) CancelIo(pipe);
    ok = GetOverlappedResult(pipe, &write, &written, TRUE);
  }
  CloseHandle(write.hEvent);
  return ok != FALSE;
}

size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  GetProcessMemoryInfo(GetCurrentProcess(),
                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PrivateUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: usbfone_wine_bench <folder of usbfone.dll>\n");
    return 2;
  }
  const HMODULE library = LoadLibraryA((std::string(argv[1]) + "\\usbfone.dll").c_str());
  wintest::SimExports sim;
  if (library == nullptr || !sim.Bind()) {
    std::fprintf(stderr, "usbfone.dll or the simulated hid.dll did not load\n");
    return 2;
  }
  wintest::UsbfoneExports usbfone;
  if (!usbfone.Bind(library)) {
    std::fprintf(stderr, "usbfone.dll lacks an export\n");
    return 2;
  }
  auto set_devices = sim.set_devices;
  auto count = sim.report_count;
  auto clear = sim.clear_reports;
  auto transfer_ms = sim.set_transfer_ms;

  // The handset: a named pipe with instances enough for the library's two opens.
  SimDevice device{};
  std::strcpy(device.path, "\\\\.\\pipe\\hid#vid_0416&pid_8201#bench");
  device.vendor = 0x0416;
  device.product = 0x8201;
  device.input_length = 9;
  device.output_length = 9;
  device.feature_length = 10;
  std::vector<HANDLE> pipes;
  std::vector<OVERLAPPED> connects(4);
  for (OVERLAPPED& connect : connects) {
    HANDLE pipe = CreateNamedPipeA(device.path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(pipe, &connect);
    pipes.push_back(pipe);
  }
  set_devices(&device, 1);
  transfer_ms(0);
  g_ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_key = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  usbfone.start(OnNote, kMsgReady, 2, kMsgKeyDown, 4, 0, 0, 0, 0, 0, 0, 0);
  if (WaitForSingleObject(g_ready, 10000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "the handset did not become ready\n");
    return 1;
  }

  // 1. Full-screen transfers back to back.
  // How many reports one full screen takes: count them once, settled.
  clear();
  usbfone.update(0, 0, 0, 0);
  int reports = -1;
  while (count() != reports) {
    reports = count();
    Sleep(200);
  }
  constexpr int kTransfers = 100;
  std::vector<double> walls;
  const double cpu_before = ProcessCpuSeconds();
  for (int i = 0; i < kTransfers; ++i) {
    clear();
    const double t0 = Now();
    usbfone.update(0, 0, 0, 0);
    while (count() < reports) Sleep(0);
    walls.push_back(Now() - t0);
  }
  const double cpu = (ProcessCpuSeconds() - cpu_before) / kTransfers;
  std::sort(walls.begin(), walls.end());
  std::printf("full-screen transfer: %d reports, wall median %.3f ms, process CPU %.3f ms "
              "(includes this program's polling); floor %d ms at 1 ms per report: %.2f %%\n",
              reports, walls[walls.size() / 2] * 1e3, cpu * 1e3, reports,
              100.0 * walls[walls.size() / 2] * 1e3 / reports);

  // 2. From LCDUpdateArea to the first report, the worker idle before.
  std::vector<double> latencies;
  for (int i = 0; i < 200; ++i) {
    Sleep(5);
    clear();
    const double t0 = Now();
    usbfone.update(7, 3, 1, 1);
    while (count() < 1) {
    }
    latencies.push_back(Now() - t0);
    while (count() < 2) Sleep(0);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("LCDUpdateArea to first report: median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
              latencies[latencies.size() / 2] * 1e3, latencies[latencies.size() * 99 / 100] * 1e3,
              latencies.back() * 1e3);

  // 3. From a key's input report to the host's callback, the device thread
  // idle in its read before. The library's connection is the one server end
  // that takes a report (the probe's connection is closed again); a report
  // of no known type is passed over by the library.
  HANDLE live = nullptr;
  for (size_t i = 0; i < pipes.size() && live == nullptr; ++i) {
    if (HasOverlappedIoCompleted(&connects[i]) &&
        WriteReport(pipes[i], std::vector<uint8_t>(device.input_length, 0))) {
      live = pipes[i];
    }
  }
  if (live == nullptr) {
    std::fprintf(stderr, "no connection of the library to the handset\n");
    return 1;
  }
  std::vector<double> keys;
  std::mt19937 gaps(7);
  for (int i = 0; i < 300; ++i) {
    Sleep(5 + gaps() % 20);
    std::vector<uint8_t> report(device.input_length, 0);
    report[2] = 0xA1;  // a key code report
    report[6] = static_cast<uint8_t>(1 + i % 9);
    ResetEvent(g_key);
    const double t0 = Now();
    if (!WriteReport(live, report) || WaitForSingleObject(g_key, 5000) != WAIT_OBJECT_0 ||
        g_key_code != report[6]) {
      std::fprintf(stderr, "key %d did not reach the callback\n", i);
      return 1;
    }
    keys.push_back(g_key_time - t0);
  }
  std::sort(keys.begin(), keys.end());
  std::printf("key input report to the host's callback: median %.3f ms, 99th percentile %.3f ms, "
              "max %.3f ms (%zu keys)\n",
              keys[keys.size() / 2] * 1e3, keys[keys.size() * 99 / 100] * 1e3, keys.back() * 1e3,
              keys.size());

  // 4. Idle, handset open: tools/bench-usbfone.sh counts the wake-ups of the
  // library's threads (by their names) from the Linux side meanwhile.
  std::printf("idle for 10 s from now\n");
  std::fflush(stdout);
  Sleep(10000);  // the idle span the script measures: a length, not a wait for an event
  std::printf("idle ended\n");
  std::fflush(stdout);

  // 5. Idle, no handset: scans 2 s after the start and every 5 s after; the
  // script's 10 s from here hold two of them.
  usbfone.close();
  set_devices(nullptr, 0);
  usbfone.start(nullptr, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0);
  Sleep(2500);  // past the 2 s start delay, so the span below starts with the worker scanning
  std::printf("idle with no handset for 10 s from now\n");
  std::fflush(stdout);
  Sleep(11000);  // the idle span the script measures: a length, not a wait for an event
  std::printf("idle ended\n");
  std::fflush(stdout);

  // 6. No handset: 100 000 updates while the worker is stuck retrying.
  const size_t memory_before = PrivateBytes();
  std::mt19937 random(3);
  const double flood0 = Now();
  for (int i = 0; i < 100000; ++i) {
    const int x = static_cast<int>(random() % 140), y = static_cast<int>(random() % 70);
    usbfone.update(x, y, static_cast<int>(random() % 30), static_cast<int>(random() % 12));
  }
  const double flood = Now() - flood0;
  const size_t memory_after = PrivateBytes();
  std::printf("100 000 updates with no handset: %.2f us each, private bytes %+ld KB\n",
              flood * 1e6 / 100000, (static_cast<long>(memory_after) - static_cast<long>(memory_before)) / 1024);
  const double closing = Now();
  usbfone.close();
  std::printf("CloseDevice with the worker retrying: %.0f ms\n", (Now() - closing) * 1e3);
  for (HANDLE pipe : pipes) CloseHandle(pipe);
  return 0;
}
