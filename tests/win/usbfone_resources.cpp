/*
 * Measures this process's resource use for long-running tests, each counter asking the Windows API
 * first and falling back to a route that also works under Wine. MeasureProcess gathers handles,
 * GDI objects, threads and private bytes in one call, and Describe turns the result into one line
 * of text. Thread counting and CountThreadsNamed share one snapshot walk, CountThreadsWhere, which
 * takes a per-thread predicate. The handle, GDI and thread counters return -1 when no route gives
 * an answer, so a caller can tell an unknown count from zero.
 */
#include "tests/win/usbfone_resources.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <cwchar>
#include <vector>

namespace wintest {
namespace {

// The system's list of open handles (SystemHandleInformation), as Wine and
// Windows both keep it.
struct SystemHandle {
  ULONG processId;
  UCHAR objectType;
  UCHAR flags;
  USHORT handle;
  void* object;
  ACCESS_MASK access;
};
struct SystemHandles {
  ULONG count;
  SystemHandle handles[1];
};
constexpr int kSystemHandleInformation = 16;

using QuerySystem = LONG(WINAPI*)(int, void*, ULONG, ULONG*);

// Uses GetProcessHandleCount when it gives a positive count; otherwise it fetches the system-wide
// handle list from ntdll and counts the entries owned by this process.
long CountHandles() {
  // Windows answers this; Wine says 0 for any process.
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  const auto query = reinterpret_cast<QuerySystem>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<uint8_t> buffer(1 << 20);
  // The buffer starts at 1 MB and doubles after any nonzero status, so it covers 1, 2, 4, 8, 16
  // and 32 MB across six tries before giving up with -1.
  for (int attempt = 0; attempt < 6; ++attempt) {
    ULONG needed = 0;
    const LONG status =
        query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      const auto* list = reinterpret_cast<const SystemHandles*>(buffer.data());
      long mine = 0;
      for (ULONG i = 0; i < list->count; ++i) {
        if (list->handles[i].processId == GetCurrentProcessId()) ++mine;
      }
      return mine;
    }
    buffer.resize(buffer.size() * 2);
  }
  return -1;
}

// Wine's GDI handle table, where the process environment block points
// (GdiSharedHandleTable): 65536 entries of 24 bytes, the object's type in
// byte 14, 0 for a free entry.
long CountWineGdiObjects() {
  using QueryProcess = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  if (query == nullptr) return -1;
  PROCESS_BASIC_INFORMATION basic{};
  ULONG size = 0;
  if (query(GetCurrentProcess(), 0, &basic, sizeof basic, &size) != 0) return -1;
  // The table pointer sits at a different offset in the process environment block for 64-bit and
  // 32-bit builds.
  const size_t table_offset = sizeof(void*) == 8 ? 0xF8 : 0x94;
  const auto* table = *reinterpret_cast<const uint8_t* const*>(
      reinterpret_cast<const uint8_t*>(basic.PebBaseAddress) + table_offset);
  if (table == nullptr) return -1;
  constexpr size_t kEntries = 0x10000, kEntrySize = 24, kTypeByte = 14;
  long count = 0;
  // Reads the whole table, 65536 × 24 = 1,572,864 bytes, and counts entries whose type byte is
  // nonzero.
  for (size_t i = 0; i < kEntries; ++i) {
    if (table[i * kEntrySize + kTypeByte] != 0) ++count;
  }
  return count;
}

long CountGdiObjects() {
  // Windows answers this; Wine does not implement it.
  const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // A zero is taken to mean the call is unsupported, so a process that really holds no GDI objects
  // is also counted through the Wine table.
  return count > 0 ? static_cast<long>(count) : CountWineGdiObjects();
}

// How many of this process's threads `counts` (called with each one's id).
template <typename Counts>
long CountThreadsWhere(Counts counts) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  long count = 0;
  // The snapshot holds every thread on the system, so each entry is filtered by owner before the
  // predicate sees it.
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId() && counts(entry.th32ThreadID)) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

long CountThreads() {
  return CountThreadsWhere([](DWORD) { return true; });
}

// Committed private memory, region by region (Wine reports no private usage
// in the process's memory counters).
size_t CountPrivateBytes() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  size_t total = 0;
  const auto* address = static_cast<const uint8_t*>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region{};
  // Each step jumps past the region VirtualQuery reported. The walk stops at the top of the
  // application range or at the first query that fails.
  while (address < system.lpMaximumApplicationAddress &&
         VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    address = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
  }
  return total;
}

}  // namespace

ProcessResources MeasureProcess() {
  ProcessResources resources;
  resources.handles = CountHandles();
  resources.gdiObjects = CountGdiObjects();
  resources.threads = CountThreads();
  resources.privateBytes = CountPrivateBytes();
  return resources;
}

long CountThreadsNamed(const wchar_t* prefix) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return 0;  // before Windows 10 threads have no names
  return CountThreadsWhere([&](DWORD id) {
    // A thread that exited after the snapshot, or cannot be opened, counts as unnamed.
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (thread == nullptr) return false;
    PWSTR name = nullptr;
    bool named = false;
    if (SUCCEEDED(get(thread, &name)) && name != nullptr) {
      // Only the prefix's length is compared, so an empty prefix matches every named thread.
      // LocalFree releases the string GetThreadDescription allocated.
      named = std::wcsncmp(name, prefix, std::wcslen(prefix)) == 0;
      LocalFree(name);
    }
    CloseHandle(thread);
    return named;
  });
}

std::string Describe(const ProcessResources& resources) {
  // Private bytes are divided by 1024 and truncated, so 1535 bytes shows as 1 KB.
  return "handles " + std::to_string(resources.handles) + ", GDI objects " +
         std::to_string(resources.gdiObjects) + ", threads " + std::to_string(resources.threads) +
         ", private bytes " + std::to_string(resources.privateBytes / 1024) + " KB";
}

}  // namespace wintest
