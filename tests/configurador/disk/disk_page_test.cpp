// The disk page's drive chooser, measurement and pie chart, as real
// controls under Wine.
#include "configurador/disk/disk_page_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace disk {
namespace {

// A plain top-level window to hold the controls.
class Host {
 public:
  // Uses the predefined STATIC class, so no window class needs registering. The window is never
  // made visible and only serves as parent for the controls under test.
  Host() {
    window_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 400,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~Host() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// The chooser answers CBEM_GETITEMW, so it is a ComboBoxEx. The buffer starts zeroed, so an item
// that cannot be read comes back as an empty text.
std::wstring ItemText(HWND chooser, int index) {
  wchar_t text[MAX_PATH] = {};
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT;
  item.iItem = index;
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  SendMessageW(chooser, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return text;
}

// Runs once from a folder on C: and once from Z:\, so the starting drive must follow the current
// directory. Z: is assumed to exist, as in Wine's default drive set. Every item must start with a
// lower-case letter and a colon.
TEST(DiskPage, ChooserListsTheDrivesAndStartsOnTheCurrentOne) {
  const Host host;
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  for (const auto& [folder, letter] : {std::pair{L"C:\\windows", 'c'}, std::pair{L"Z:\\", 'z'}}) {
    ASSERT_TRUE(SetCurrentDirectoryW(folder));
    const DriveChooser chooser(host.get(), 1, RECT{0, 0, 200, 24});
    EXPECT_EQ(chooser.drive(), letter);
    const LRESULT count = SendMessageW(chooser.handle(), CB_GETCOUNT, 0, 0);
    int found = 0;
    for (int i = 0; i < count; ++i) {
      const std::wstring text = ItemText(chooser.handle(), i);
      ASSERT_GE(text.size(), 2u);
      EXPECT_TRUE(text[0] >= L'a' && text[0] <= L'z' && text[1] == L':') << i;
      // rfind(x, 0) == 0 tests for a prefix. An item may carry a volume name after its letter, so
      // comparing whole texts would miss it.
      if (text.rfind(L"c:", 0) == 0 || text.rfind(L"z:", 0) == 0) ++found;
    }
    EXPECT_EQ(found, 2);
  }
  SetCurrentDirectoryW(saved);
}

// A volume query that answers only when the test lets it: for C: a name,
// for every other drive none.
struct StalledQuery {
  // The event is manual-reset, so one SetEvent frees every blocked query at once. The counters
  // change through Interlocked calls because the queries run off this thread.
  static inline HANDLE release = nullptr;
  static inline LONG waiting = 0;
  static inline LONG answered = 0;
  static std::wstring Ask(const wchar_t* root) {
    InterlockedIncrement(&waiting);
    WaitForSingleObject(release, INFINITE);
    InterlockedIncrement(&answered);
    return towlower(root[0]) == L'c' ? L"Sistema" : L"";
  }
};

// Dispatches this thread's messages until `done` holds, for at most
// `limit_ms`.
void PumpUntil(const std::function<bool()>& done, int limit_ms = 10000) {
  // Each round sleeps 5 ms, so the default limit gives 2000 rounds. The condition is checked
  // before each round, so the pump returns as soon as it holds.
  for (int i = 0; i < limit_ms / 5 && !done(); ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
}

TEST(DiskPage, ChooserIsThereAtOnceWhileAVolumeQueryStalls) {
  const Host host;
  StalledQuery::release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(StalledQuery::release, nullptr);
  {
    const DriveChooser chooser(host.get(), 1, RECT{0, 0, 200, 24}, StalledQuery::Ask);
    // Made while every query still waits: the drives by their letters alone.
    const LRESULT count = SendMessageW(chooser.handle(), CB_GETCOUNT, 0, 0);
    ASSERT_GE(count, 2);
    EXPECT_FALSE(chooser.answered());
    int c_item = -1;
    for (int i = 0; i < count; ++i) {
      const std::wstring text = ItemText(chooser.handle(), i);
      // No query has answered yet, so each item is just the letter and the colon.
      EXPECT_EQ(text.size(), 2u) << i;
      if (text == L"c:") c_item = i;
    }
    ASSERT_GE(c_item, 0);
    // The count only reaches the number of drives if every drive's query is blocked at the same
    // time. A single shared worker would leave it at 1.
    PumpUntil([&] { return StalledQuery::waiting == count; });
    EXPECT_EQ(StalledQuery::waiting, count) << "every drive asked on a worker of its own";
    // The list keeps working meanwhile.
    SendMessageW(chooser.handle(), CB_SETCURSEL, static_cast<WPARAM>(c_item), 0);
    // The selection still works while every query is blocked.
    EXPECT_EQ(chooser.drive(), 'c');

    // The answers come: the names are put in.
    SetEvent(StalledQuery::release);
    // Messages are pumped so the chooser can put its answers in on this thread. Item c then reads
    // as letter, colon, space and name.
    PumpUntil([&] { return ItemText(chooser.handle(), c_item) == L"c: Sistema"; });
    EXPECT_EQ(ItemText(chooser.handle(), c_item), L"c: Sistema");
    PumpUntil([&] { return chooser.answered(); });
    EXPECT_TRUE(chooser.answered());
  }
  // A chooser gone before its answers: its workers end all the same, and
  // their answers no longer reach the list it leaves behind.
  ResetEvent(StalledQuery::release);
  // The second chooser's workers count from zero again.
  StalledQuery::waiting = StalledQuery::answered = 0;
  HWND left = nullptr;
  LONG drives = 0;
  {
    const DriveChooser chooser(host.get(), 2, RECT{0, 0, 200, 24}, StalledQuery::Ask);
    left = chooser.handle();
    drives = static_cast<LONG>(SendMessageW(left, CB_GETCOUNT, 0, 0));
    // The test waits until every query has blocked, so the chooser is destroyed in the middle of
    // its queries.
    PumpUntil([&] { return StalledQuery::waiting == drives; });
  }
  SetEvent(StalledQuery::release);
  // answered reaching drives shows the workers finished even though their chooser is gone.
  PumpUntil([&] { return StalledQuery::answered == drives; });
  EXPECT_EQ(StalledQuery::answered, drives);
  // The condition never holds, so this simply dispatches messages for 300 ms (60 rounds).
  PumpUntil([] { return false; }, 300);  // time for stray answers to arrive
  // The list window outlives its chooser. Two-character items there prove no late name was written
  // in.
  for (int i = 0; i < drives; ++i) EXPECT_EQ(ItemText(left, i).size(), 2u) << i;
  CloseHandle(StalledQuery::release);
}

TEST(DiskPage, MeasuresARealDriveAndNothingForAMissingOne) {
  ULARGE_INTEGER available{}, total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"c:\\", &available, &total, nullptr));
  const Usage usage = MeasureDrive('c');
  ASSERT_TRUE(usage.measured);
  const Separators separators = UserSeparators();
  // The expected figure is built with the same user separators, so the check does not depend on
  // the locale.
  EXPECT_EQ(usage.total_giga, GigaFigure(static_cast<double>(total.QuadPart), separators));
  EXPECT_EQ(usage.total_bytes.substr(usage.total_bytes.size() - 6), " bytes");
  EXPECT_GE(usage.free_bytes.size(), 18u);  // 12 characters at least, then " bytes"
  EXPECT_EQ(usage.footer, "Unidade c");
  ASSERT_EQ(usage.slices.size(), 2u);
  // The slices are in gigabytes, so together they must match the total divided by kGiga.
  EXPECT_NEAR(usage.slices[0].value + usage.slices[1].value,
              static_cast<double>(total.QuadPart) / kGiga, 1e-9);

  wchar_t root[] = L"?:\\";
  char missing = 0;
  // Searches from y down to e for a letter with no root directory. If every letter is taken,
  // missing stays 0 and the assert fails.
  for (char letter = 'y'; letter > 'd' && !missing; --letter) {
    root[0] = static_cast<wchar_t>(letter);
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) missing = letter;
  }
  ASSERT_NE(missing, 0);
  const Usage none = MeasureDrive(missing);
  EXPECT_FALSE(none.measured);
  EXPECT_TRUE(none.slices.empty());
  EXPECT_EQ(none.used_giga, "");
}

// Renders the real control through WM_PRINTCLIENT and counts the pixels of
// each slice's hue (the gradient lightens them, the edge darkens them).
struct Counts {
  int blue = 0;
  int fuchsia = 0;
};

// Draws into a 32-bit DIB section. Each pixel holds red in bits 16-23, green in 8-15 and blue in
// 0-7. GdiFlush makes sure the drawing is finished before the bits are read.
Counts RenderAndCount(const PieChart& chart) {
  RECT area;
  GetClientRect(chart.handle(), &area);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = area.right;
  info.bmiHeader.biHeight = -area.bottom;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(chart.handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  GdiFlush();
  Counts counts;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (LONG i = 0; i < area.right * area.bottom; ++i) {
    const int r = (pixels[i] >> 16) & 0xFF, g = (pixels[i] >> 8) & 0xFF, b = pixels[i] & 0xFF;
    if (b - g > 60 && b - r > 60) ++counts.blue;
    // Fuchsia means red and blue both exceed green by more than 60 and stay within 40 of each
    // other. Pixels that fail both tests count for neither colour.
    if (r - g > 60 && b - g > 60 && std::abs(r - b) < 40) ++counts.fuchsia;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return counts;
}

TEST(DiskPage, PieShowsTheSlicesInProportion) {
  const Host host;
  PieChart chart(host.get(), 2, RECT{0, 0, 260, 220});
  EXPECT_EQ(chart.content().title, "Disco Rigido");
  const Counts empty = RenderAndCount(chart);
  // A new chart has no slices, so nothing in either colour may appear.
  EXPECT_EQ(empty.blue + empty.fuchsia, 0) << "no slices before the first calculation";

  const struct {
    double used, free, low, high;  // blue's share of the coloured pixels
  } cases[] = {{0.75, 0.25, 0.70, 0.84}, {0.5, 0.5, 0.44, 0.62}, {0.1, 0.9, 0.05, 0.2},
               {1.0, 0.0, 0.99, 1.0}};
  for (const auto& c : cases) {
    ChartContent content;
    content.footer = "Unidade c";
    content.slices = {{"Usado", c.used, kUsedColour}, {"Livre", c.free, kFreeColour}};
    chart.SetContent(content);
    const Counts counts = RenderAndCount(chart);
    const double share = static_cast<double>(counts.blue) / (counts.blue + counts.fuchsia);
    // More than a fifth of the 260 × 220 area, that is over 11440 pixels, must be coloured.
    EXPECT_GT(counts.blue + counts.fuchsia, 260 * 220 / 5) << "a pie of a fair size";
    EXPECT_GE(share, c.low) << c.used;
    EXPECT_LE(share, c.high) << c.used;
  }
}

}  // namespace
}  // namespace disk
