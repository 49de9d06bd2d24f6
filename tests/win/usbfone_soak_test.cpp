// A long day of the handset library (the real DLL, under its test host with
// the simulated HID handsets): hosts drawing on the LCD surface from two
// threads and sending commands from a third, while their handsets are taken
// away and given back 200 times at chosen moments: in the middle of a frame,
// in the middle of a feature report, during the settle after opening and
// while a key is held. CloseDevice comes 20 times at random moments (and a
// start after it); at the end each library is closed with frames queued and
// unloaded at once. What the process holds is counted after the first
// cycle, every 50 cycles and at the end.
//
// The settle after opening is 3 s, so 200 cycles one after another would take
// over ten minutes. Five copies of the library (the same DLL under five file
// names, five modules with nothing in common) each run 40 of the cycles at
// the same time, each with a handset of its own; the cycles of one copy are
// strictly one after another, and a leak per cycle shows five times over.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/usbfone_exports.h"
#include "tests/win/usbfone_resources.h"
#include "tests/win/usbfone_sim/sim_exports.h"
#include "tests/win/usbfone_sim/sim_handset.h"
#include "tests/win/win_helpers.h"

namespace {

using usbfone_sim::SimHandset;

constexpr int kHosts = 5;
constexpr int kCyclesPerHost = 40;  // 200 in all
constexpr int kClosesPerHost = 4;   // 20 in all
// Measured after each host's first cycle, then every 50 cycles in all.
constexpr int kCheckEvery = 10;

// CloseDevice stops two threads, each waited for at most 6 s (then let go).
constexpr DWORD kCloseBoundMs = 12500;

constexpr uint32_t kReady = 0x8001, kLost = 0x8002, kDown = 0x8003, kUp = 0x8004;
constexpr int kLcdWidth = 132, kLcdHeight = 64;

// How much a host process may hold beyond what it held after the first
// cycle. At any moment each host may be in a transfer (its display thread's
// temporary memory context and bitmap: 2 GDI objects) and its handset's server
// may be making a pipe instance (a pipe and an event: 2 handles); and each
// host's first CloseDevice leaves one lasting handle of the system's (runs
// here settle 4 to 9 handles above the first look by 50 cycles, then stay).
// Beyond that nothing changes from cycle to cycle. A leak of one object per
// cycle is about 50 more at the first look after the baseline, 200 at the end.
constexpr long kHandleSlack = 3 * kHosts + 2;
constexpr long kGdiSlack = 2 * kHosts;
constexpr long kThreadSlack = 1;
// The heap settles in the first cycles; what the tests keep (every host's
// notifications) is a few kilobytes.
constexpr size_t kPrivateSlack = 4u << 20;

// ---- the simulated HID device's controls ----------------------------------

using Sim = wintest::SimExports;

// ---- one copy of the library ----------------------------------------------

struct Library : wintest::UsbfoneExports {
  HMODULE module = nullptr;

  bool Load(const std::string& path) {
    module = LoadLibraryA(path.c_str());
    return module != nullptr && Bind(module);
  }
};

// ---- the picture the hosts draw ---------------------------------------------

// Black where this is true; every generation differs from the one before.
bool Picture(int generation, int x, int y) {
  return (x * 7 + y * 13 + generation * 29) % 17 < 6 || (x + 3 * generation) % 23 == y % 23;
}

// A 1-bit bitmap of one generation (rows bottom-up, as a DIB's are by
// default), white (1) where not black.
struct PictureBits {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info{};
  std::vector<uint8_t> bits;
  static constexpr int kStride = 20;  // 132 bits in whole 32-bit words

  explicit PictureBits(int generation) : bits(kStride * kLcdHeight, 0) {
    info.header.biSize = sizeof info.header;
    info.header.biWidth = kLcdWidth;
    info.header.biHeight = kLcdHeight;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    for (int y = 0; y < kLcdHeight; ++y) {
      const int row = kLcdHeight - 1 - y;
      for (int x = 0; x < kLcdWidth; ++x) {
        if (!Picture(generation, x, y)) bits[row * kStride + x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
  }
  // Paints the rectangle of this picture onto dc, with no GDI object made.
  // The source's y counts from the DIB's bottom row. Wine lets one thread at
  // a time into a context and fails the call of any other (the library's
  // display thread copies from it, the other half's thread paints on it), so
  // a host that draws from several threads paints again until it took.
  void Paint(HDC dc, int x, int y, int w, int h) const {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), x,
                            kLcdHeight - (y + h), 0, kLcdHeight, bits.data(),
                            reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS) != 0) {
        return;
      }
      // The other thread may have been put aside while inside.
      Sleep(1);
    }
    ADD_FAILURE() << "the picture could not be painted";
  }
};

// ---- what one handset sees ----------------------------------------------------

// Reassembles the frames of the reports one handset took (chunks of its
// feature length - 2, each frame starting a report of its own) as the
// virtual handset's firmware does, and keeps
// the LCD those frames paint. A report that cannot start or end a good frame
// is counted as garbage; a handset taken away in the middle of a frame and
// given back sees the rest of that frame without its beginning, so garbage
// is allowed from a take-away until the handset has shown a whole picture
// again, and never after that.
class HandsetView {
 public:
  explicit HandsetView(size_t chunk) : assembler_(chunk + 2) {}

  void Take(const SimFeatureReport& report) {
    // No frame has a length byte above 68: such a report is skipped, not
    // taken for the start of one.
    if (!assembler_.partial() && report.bytes[1] > 68) return Garbage();
    handset::Assembled assembled = assembler_.Add({report.bytes, report.length});
    if (!assembled.error.empty()) return Garbage();
    if (assembled.frame) Show(*assembled.frame);
  }

  // Whether the next report the handset takes continues a frame.
  bool InFrame() const { return assembler_.partial(); }

  // How many of the LCD's pixels differ from that picture.
  int Mismatch(int generation) const {
    int differ = 0;
    for (int y = 0; y < kLcdHeight; ++y) {
      for (int x = 0; x < kLcdWidth; ++x) differ += lcd_[y][x] != Picture(generation, x, y);
    }
    return differ;
  }

  void SetStrict(bool strict) { strict_ = strict; }
  int strictGarbage() const { return strict_garbage_; }
  int garbage() const { return garbage_; }
  int displayFrames() const { return display_frames_; }
  int controlFrames() const { return control_frames_; }

 private:
  void Garbage() {
    ++garbage_;
    if (strict_) ++strict_garbage_;
  }

  // A whole frame whose checksum added up.
  void Show(const handset::Frame& frame) {
    const uint8_t command = frame.command, h0 = frame.h0, h1 = frame.h1, h2 = frame.h2;
    const std::vector<uint8_t>& payload = frame.payload;
    if (command == 0x6E) {
      if (h0 != 0 || h1 != 0 || h2 != 0 || payload.size() < 2 || payload[0] != 0) return Garbage();
      ++control_frames_;
      return;
    }
    if (command != 0x10 || h0 != 0 || h2 != 0xF1 || payload.size() < 2 ||
        h1 != payload.size() + 1) {
      return Garbage();
    }
    const int cells = kLcdWidth / 6;
    const int address = payload[0];
    const int page = address / cells, column0 = (address % cells) * 6;
    if (page >= kLcdHeight / 8 || column0 + static_cast<int>(payload.size()) - 1 > kLcdWidth) {
      return Garbage();
    }
    for (size_t c = 1; c < payload.size(); ++c) {
      for (int k = 0; k < 8; ++k) {
        lcd_[page * 8 + k][column0 + static_cast<int>(c) - 1] = ((payload[c] >> k) & 1) != 0;
      }
    }
    ++display_frames_;
  }

  handset::FrameAssembler assembler_;
  std::array<std::array<bool, kLcdWidth>, kLcdHeight> lcd_{};
  bool strict_ = false;
  int garbage_ = 0, strict_garbage_ = 0, display_frames_ = 0, control_frames_ = 0;
};

// ---- one host -----------------------------------------------------------------

struct Note {
  uint32_t message, param1;
};

std::string Name(const Note& note) {
  switch (note.message) {
    case kReady: return "ready";
    case kLost: return "lost";
    case kDown: return "down " + std::to_string(note.param1);
    case kUp: return "up " + std::to_string(note.param1);
  }
  return "message " + std::to_string(note.message);
}

class Host;
std::array<Host*, kHosts> g_hosts{};

class Host {
 public:
  Host(int index, Sim& sim, std::mutex& pump)
      : index_(index),
        sim_(sim),
        pump_(pump),
        handset_(0x0416, static_cast<uint16_t>(0x8300 + index), 9,
                 static_cast<uint16_t>(9 + index)),  // five report lengths, five chunk sizes
        view_(static_cast<size_t>(9 + index - 2)),
        random_(static_cast<unsigned>(1000 + index)) {}

  const SimDevice& device() const { return handset_.device(); }
  Library& library() { return library_; }
  HandsetView& view() { return view_; }  // under the pump lock
  SimHandset& handset() { return handset_; }

  void OnNote(uint32_t message, uint32_t param1) {
    std::lock_guard lock(mutex_);
    notes_.push_back({message, param1});
    changed_.notify_all();
  }

  void SetNotify(void(WINAPI* notify)(uint32_t, uint32_t, uint32_t)) { notify_ = notify; }
  int32_t Start(void(WINAPI* notify)(uint32_t, uint32_t, uint32_t)) {
    notify_ = notify;
    return library_.start(notify, kReady, kLost, kDown, kUp, 0, 0, 0, 0, 0, 0x0416,
                          0x8300u + static_cast<uint32_t>(index_));
  }

  size_t NoteCount() {
    std::lock_guard lock(mutex_);
    return notes_.size();
  }
  std::vector<Note> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  // Waits until there are `count` notes; what there is then, from `from` on.
  std::vector<std::string> WaitNotes(size_t from, size_t count, DWORD timeout_ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return notes_.size() >= count; });
    std::vector<std::string> names;
    for (size_t i = from; i < notes_.size(); ++i) names.push_back(Name(notes_[i]));
    return names;
  }

  // The host's own threads: two draw the current picture (top and bottom
  // half) in random rectangles and name them with LCDUpdateArea, a third
  // sends every kind of command.
  void StartThreads() {
    for (int half = 0; half < 2; ++half) {
      threads_.emplace_back([this, half] { Draw(half); });
    }
    threads_.emplace_back([this] { Command(); });
  }
  void StopThreads() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  // Starts the library and runs this host's cycles on the calling thread
  // (the one thread that starts and closes this host's library);
  // `checkpoint` is called after each cycle.
  void Run(const std::function<void(int)>& checkpoint) {
    // The return before a cycle taken away during the settle is not
    // awaited: that cycle takes the handset away before it is ready.
    auto next_in_settle = [](int cycle) { return (cycle + 1) % 4 == 3; };
    std::vector<int> closes(kCyclesPerHost, 0);
    for (int placed = 0; placed < kClosesPerHost;) {
      const int cycle = static_cast<int>(random_() % kCyclesPerHost);
      if (!next_in_settle(cycle) && !closes[cycle]) closes[cycle] = ++placed;
    }
    // CloseDevice answers message boxes of its thread through the window
    // manager, which gives the calling thread its message queue (a handle)
    // the first time; this thread gets it now, before the first count.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_EQ(Start(notify_), 1);
    ASSERT_TRUE(AwaitReturn(0)) << "never ready at the start";
    for (int cycle = 0; cycle < kCyclesPerHost && !::testing::Test::HasFatalFailure(); ++cycle) {
      SCOPED_TRACE("host " + std::to_string(index_) + ", cycle " + std::to_string(cycle));
      TakeAwayAndGiveBack(cycle % 4);
      if (!next_in_settle(cycle)) {
        ASSERT_TRUE(AwaitReturn(cycle + 1));
        if (closes[cycle]) CloseAndStartAgain(cycle);
      }
      checkpoint(cycle);
      cycles_done = cycle + 1;
    }
  }

  // At the end: frames queued behind a slow handset, CloseDevice, and the
  // library unloaded at once.
  void CloseWithFramesQueuedAndUnload(const std::string& file_name) {
    StopThreads();
    if (library_.module == nullptr) return;
    for (int i = 0; i < 12; ++i) library_.update(i * 11, (i % 8) * 8, 11, 8);
    Sleep(30);
    const DWORD closing = GetTickCount();
    EXPECT_EQ(library_.close(), 1);
    longest_close_ms = std::max(longest_close_ms, GetTickCount() - closing);
    EXPECT_LE(GetTickCount() - closing, wintest::Allowed(kCloseBoundMs));
    const size_t heard = NoteCount();
    ASSERT_TRUE(FreeLibrary(library_.module));
    EXPECT_EQ(GetModuleHandleA(file_name.c_str()), nullptr) << "still loaded after FreeLibrary";
    library_ = Library();
    Sleep(200);
    EXPECT_EQ(NoteCount(), heard) << "a notification after CloseDevice returned";
  }

  // Every notification in order: ready and lost take turns from the first
  // ready on; a key note comes only while the handset is ready.
  void CheckNoteOrder() {
    bool ready = false;
    int readies = 0, losses = 0;
    for (const Note& note : Notes()) {
      if (note.message == kReady) {
        EXPECT_FALSE(ready) << "host " << index_ << ": ready twice without lost";
        ready = true;
        ++readies;
      } else if (note.message == kLost) {
        EXPECT_TRUE(ready) << "host " << index_ << ": lost twice without ready";
        ready = false;
        ++losses;
      } else {
        EXPECT_TRUE(ready) << "host " << index_ << ": " << Name(note) << " while not ready";
      }
    }
    EXPECT_EQ(readies, 1 + kCyclesPerHost + kClosesPerHost) << "host " << index_;
    EXPECT_EQ(losses, readies) << "host " << index_;
  }

  int cycles_done = 0;
  DWORD longest_close_ms = 0;

 private:
  void Pump();  // defined with the soak: all hosts' reports

  void TakeAwayAndGiveBack(int moment) {
    const size_t from = NoteCount();
    std::vector<std::string> expected;
    const std::string path = device().path;
    {
      std::lock_guard lock(pump_);
      view_.SetStrict(false);
    }
    switch (moment) {
      case 0:    // in the middle of a frame: a report that continues one
      case 1: {  // in the middle of a report: the first of a frame
        const bool want_in_frame = moment == 0;
        bool held = false;
        for (int attempt = 0; attempt < 50 && !held; ++attempt) {
          sim_.hold(path.c_str());
          if (!sim_.wait_held(path.c_str(), 3000)) break;
          Pump();  // every report before the held one is in the view now
          bool in_frame = false;
          {
            std::lock_guard lock(pump_);
            in_frame = view_.InFrame();
          }
          if (in_frame == want_in_frame) {
            held = true;
          } else {
            sim_.release(path.c_str());
          }
        }
        ASSERT_TRUE(held) << "no report of that kind was sent";
        handset_.Unplug();
        sim_.release(path.c_str());
        expected = {"lost"};
        break;
      }
      case 2: {  // while a key is held: pressed, heard, and gone unreleased
        const uint8_t col = static_cast<uint8_t>(1u << (random_() % 5));
        ASSERT_EQ(handset_.Send({0x00, 0x00, 0xA3, col, 0x80}), 1);
        const std::string down = "down " + std::to_string(35 + __builtin_ctz(col) + 1);
        ASSERT_EQ(WaitNotes(from, from + 1, 3000), std::vector<std::string>{down});
        handset_.Unplug();
        expected = {down, "lost"};
        break;
      }
      case 3: {  // during the settle after opening: before ready
        // Opened: a connection that stays (every library's scan opens each
        // handset for a moment to read its ids, and closes it again).
        const DWORD until = GetTickCount() + 8000;
        DWORD since = GetTickCount();
        while (GetTickCount() - since < 300 && GetTickCount() < until) {
          if (handset_.connected() == 0) since = GetTickCount();
          Sleep(10);
        }
        ASSERT_GE(handset_.connected(), 1) << "never opened";
        Sleep(random_() % 2400);  // an unplug at a random moment of the settle, which shows nothing
        handset_.Unplug();
        // The settle cannot know: ready comes at its end, and the first read
        // finds the handset gone.
        expected = {"ready", "lost"};
        break;
      }
    }
    // Given back at once or after the loss was heard.
    if (random_() % 2 == 0) {
      EXPECT_EQ(WaitNotes(from, from + expected.size(), 8000), expected);
    }
    Sleep(random_() % 200);  // a user's pause before plugging in again, at random
    handset_.Plug();
    library_.change(0, 0);  // as a host does on WM_DEVICECHANGE
    EXPECT_EQ(WaitNotes(from, from + expected.size(), 8000), expected);
    notes_before_return_ = from + expected.size();
  }

  // The handset is back: exactly one ready, keys pressed now arrive once
  // each, and the handset shows the host's latest picture.
  bool AwaitReturn(int cycle) {
    const size_t from = notes_before_return_;
    if (WaitNotes(from, from + 1, 10000) != std::vector<std::string>{"ready"}) {
      ADD_FAILURE() << "cycle " << cycle << ": after the return "
                    << ::testing::PrintToString(WaitNotes(from, from, 0));
      return false;
    }
    // Keys: two presses with their releases.
    std::vector<std::string> keys;
    for (int k = 0; k < 2; ++k) {
      const int col = static_cast<int>(random_() % 5), row = static_cast<int>(random_() % 7);
      handset_.Send({0x00, 0x00, 0xA3, static_cast<uint8_t>(1 << col),
                     static_cast<uint8_t>(1 << row)});
      handset_.Send({0x00, 0x00, 0xA3, 0x00, static_cast<uint8_t>(1 << row)});
      const std::string code = std::to_string(5 * row + col + 1);
      keys.push_back("down " + code);
      keys.push_back("up " + code);
    }
    std::vector<std::string> heard = WaitNotes(from + 1, from + 1 + keys.size(), 5000);
    Sleep(50);  // nothing more may follow
    heard = WaitNotes(from + 1, 0, 0);
    EXPECT_EQ(heard, keys) << "cycle " << cycle;
    notes_before_return_ = from + 1 + heard.size();

    // The latest picture: a new generation, each half drawn whole.
    const int generation = ++generation_;
    const DWORD until = GetTickCount() + 15000;
    while (drawn_[0] != generation || drawn_[1] != generation) {
      if (GetTickCount() > until) {
        ADD_FAILURE() << "cycle " << cycle << ": the host never drew";
        return false;
      }
      Sleep(5);
    }
    for (;;) {
      Pump();
      {
        std::lock_guard lock(pump_);
        if (view_.Mismatch(generation) == 0) {
          view_.SetStrict(true);
          break;
        }
      }
      if (GetTickCount() > until) {
        std::lock_guard lock(pump_);
        ADD_FAILURE() << "cycle " << cycle << ": the handset never showed picture " << generation
                      << " (" << view_.Mismatch(generation) << " pixels differ)";
        return false;
      }
      Sleep(20);
    }
    return true;
  }

  // CloseDevice at a random moment of the traffic, then a new start.
  void CloseAndStartAgain(int cycle) {
    Sleep(random_() % 1500);  // a close at a random moment of the traffic, as a host's
    paused_ = true;  // the surface's context goes with CloseDevice
    while (drawing_ != 0) Sleep(1);
    {
      // A command cut short by the close ends in the next start's handset.
      std::lock_guard lock(pump_);
      view_.SetStrict(false);
    }
    const size_t before = NoteCount();
    const DWORD closing = GetTickCount();
    EXPECT_EQ(library_.close(), 1);
    const DWORD took = GetTickCount() - closing;
    longest_close_ms = std::max(longest_close_ms, took);
    EXPECT_LE(took, wintest::Allowed(kCloseBoundMs)) << "cycle " << cycle;
    EXPECT_EQ(WaitNotes(before, 0, 0), std::vector<std::string>{"lost"})
        << "cycle " << cycle << ": CloseDevice's last lost";
    Sleep(random_() % 300);  // a note that does not come has no event: a spell for a stray one
    EXPECT_EQ(NoteCount(), before + 1) << "cycle " << cycle << ": a notification after CloseDevice";
    EXPECT_EQ(Start(notify_), 1);
    paused_ = false;
    notes_before_return_ = before + 1;
    AwaitReturn(cycle + 1);
  }

  void Draw(int half) {
    std::mt19937 random(static_cast<unsigned>(index_ * 10 + half));
    const int top = half * kLcdHeight / 2, height = kLcdHeight / 2;
    int painted = -1;
    std::unique_ptr<PictureBits> picture;
    while (!stop_) {
      ++drawing_;
      const HDC dc = paused_ ? nullptr : library_.get_dc();
      if (dc == nullptr) {
        --drawing_;
        Sleep(5);
        continue;
      }
      const int generation = generation_;
      if (!picture || painted != generation) {
        picture = std::make_unique<PictureBits>(generation);
        picture->Paint(dc, 0, top, kLcdWidth, height);
        library_.update(0, top, kLcdWidth, height);
        painted = generation;
        drawn_[half] = generation;
      } else {
        const int x = static_cast<int>(random() % kLcdWidth), y = top + static_cast<int>(random() % height);
        const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 16);
        picture->Paint(dc, x, y, std::min(w, kLcdWidth - x), std::min(h, top + height - y));
        library_.update(x, y, w, h);
      }
      --drawing_;
      Sleep(5 + random() % 20);
    }
  }

  void Command() {
    std::mt19937 random(static_cast<unsigned>(index_ * 10 + 7));
    const uint8_t data[48] = {9, 8, 7, 6, 5};
    while (!stop_) {
      int32_t result = 0;
      switch (random() % 5) {
        case 0: result = library_.handsfree(random() % 2); break;
        case 1: result = library_.backlight(random() % 2); break;
        case 2: result = library_.contrast(random() % 128); break;
        case 3: result = library_.slcd_command(random()); break;
        case 4: result = library_.slcd_data(random(), random() % 100, data); break;
      }
      EXPECT_EQ(result, 1);
      Sleep(5 + random() % 20);
    }
  }

  const int index_;
  Sim& sim_;
  std::mutex& pump_;
  SimHandset handset_;
  HandsetView view_;
  Library library_;
  std::mt19937 random_;
  void(WINAPI* notify_)(uint32_t, uint32_t, uint32_t) = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Note> notes_;
  size_t notes_before_return_ = 0;

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> drawing_{0};
  std::atomic<int> generation_{0};
  std::array<std::atomic<int>, 2> drawn_{};
};

template <int K>
void WINAPI NotifyHost(uint32_t message, uint32_t param1, uint32_t) {
  g_hosts[K]->OnNote(message, param1);
}
constexpr std::array<void(WINAPI*)(uint32_t, uint32_t, uint32_t), kHosts> kNotify = {
    NotifyHost<0>, NotifyHost<1>, NotifyHost<2>, NotifyHost<3>, NotifyHost<4>};
static_assert(kHosts == 5);

// Every host's reports from the simulated HID device, to the view of the
// handset each went to.
std::mutex g_pump;
Sim* g_sim = nullptr;

void PumpAll() {
  std::vector<SimFeatureReport> reports(256);
  std::lock_guard lock(g_pump);
  for (;;) {
    const int taken = g_sim->take_reports(reports.data(), static_cast<int>(reports.size()));
    for (int i = 0; i < taken; ++i) {
      const SimFeatureReport& report = reports[static_cast<size_t>(i)];
      if (!report.delivered) continue;
      for (Host* host : g_hosts) {
        if (host != nullptr && std::strcmp(report.device, host->device().path) == 0) {
          host->view().Take(report);
        }
      }
    }
    if (taken < static_cast<int>(reports.size())) return;
  }
}

void Host::Pump() { PumpAll(); }

// Threads of this process named as the library names its own ("usbfone
// device", "usbfone display").
long LibraryThreads() { return wintest::CountThreadsNamed(L"usbfone"); }

struct Checkpoint {
  std::string when;
  wintest::ProcessResources resources;
};

TEST(HandsetSoak, TwoHundredCyclesUnderLoadLeaveNothingBehind) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  const DWORD soak_started = GetTickCount();
  wintest::ScratchFolder folder;
  const std::string original = wintest::DistFolder() + "usbfone.dll";
  std::vector<std::string> names;
  for (int k = 0; k < kHosts; ++k) {
    names.push_back("usbfone_soak" + std::to_string(k) + ".dll");
    ASSERT_TRUE(CopyFileA(original.c_str(), (folder / names.back()).c_str(), FALSE));
  }
  // The substitutes first, from this program's folder.
  const HMODULE hid = LoadLibraryA((wintest::TestFolder() + "hid.dll").c_str());
  const HMODULE setupapi = LoadLibraryA((wintest::TestFolder() + "setupapi.dll").c_str());
  ASSERT_TRUE(hid && setupapi);
  Sim sim;
  const bool bound = sim.Bind(hid, setupapi);
  ASSERT_NE(sim.hid_marker, nullptr) << "hid.dll is not the substitute";
  ASSERT_TRUE(bound);
  g_sim = &sim;
  sim.set_transfer_ms(2);

  std::vector<Checkpoint> checkpoints;
  checkpoints.push_back({"before the libraries were loaded", wintest::MeasureProcess()});

  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<SimDevice> devices;
  for (int k = 0; k < kHosts; ++k) {
    hosts.push_back(std::make_unique<Host>(k, sim, g_pump));
    g_hosts[static_cast<size_t>(k)] = hosts.back().get();
    devices.push_back(hosts.back()->device());
  }
  sim.set_devices(devices.data(), kHosts);
  for (auto& host : hosts) {
    ASSERT_TRUE(host->library().Load(folder / names[&host - &hosts[0]]));
    host->handset().Plug();
  }
  for (int k = 0; k < kHosts; ++k) {
    hosts[static_cast<size_t>(k)]->SetNotify(kNotify[static_cast<size_t>(k)]);
    hosts[static_cast<size_t>(k)]->StartThreads();
  }

  // The hosts meet after their first cycle and after every tenth, so that
  // the process is counted with every host at the same point of a cycle
  // (handset back, keys heard, picture shown).
  std::mutex meet_mutex;
  std::condition_variable meet;
  int arrived = 0, round = 0;
  auto checkpoint = [&](int cycle) {
    if (cycle != 0 && (cycle + 1) % kCheckEvery != 0) return;
    std::unique_lock lock(meet_mutex);
    const int my_round = round;
    if (++arrived == kHosts) {
      PumpAll();
      checkpoints.push_back({"after " + std::to_string((cycle + 1) * kHosts) + " cycles",
                             wintest::MeasureProcess()});
      arrived = 0;
      ++round;
      meet.notify_all();
    } else {
      meet.wait(lock, [&] { return round != my_round; });
    }
  };
  std::vector<std::thread> drivers;
  std::atomic<int> failed_hosts{0};
  for (auto& host : hosts) {
    const std::string name = names[static_cast<size_t>(&host - &hosts[0])];
    drivers.emplace_back([&, h = host.get(), name] {
      h->Run(checkpoint);
      if (h->cycles_done < kCyclesPerHost) {
        ++failed_hosts;
        // Keep the others' meetings going.
        for (int cycle = h->cycles_done; cycle < kCyclesPerHost; ++cycle) checkpoint(cycle);
      }
      // A slow handset, so that frames wait in the queue at CloseDevice.
      sim.set_transfer_ms(40);
      h->CloseWithFramesQueuedAndUnload(name);
    });
  }
  // Keeps the simulated device's record short while the hosts run.
  std::atomic<bool> running{true};
  std::thread pumper([&] {
    while (running) {
      PumpAll();
      Sleep(50);
    }
  });
  for (auto& driver : drivers) driver.join();
  running = false;
  pumper.join();
  const DWORD cycles_ms = GetTickCount() - soak_started;

  sim.set_transfer_ms(2);
  for (auto& host : hosts) host->handset().Unplug();
  PumpAll();
  checkpoints.push_back({"at the end, libraries unloaded", wintest::MeasureProcess()});
  EXPECT_EQ(LibraryThreads(), 0) << "a thread of an unloaded library";

  std::printf("[ soak     ] %d hosts x %d cycles in %.1f s (%.2f s per cycle of one host)\n",
              kHosts, kCyclesPerHost, cycles_ms / 1000.0,
              cycles_ms / 1000.0 / kCyclesPerHost);
  for (const Checkpoint& c : checkpoints) {
    std::printf("[ soak     ] %-34s %s\n", c.when.c_str(), wintest::Describe(c.resources).c_str());
  }
  ASSERT_EQ(failed_hosts.load(), 0);
  ASSERT_GE(checkpoints.size(), 7u);

  // After the first cycle, nothing grows beyond the slack.
  const wintest::ProcessResources& first = checkpoints[1].resources;
  for (size_t i = 2; i + 1 < checkpoints.size(); ++i) {
    SCOPED_TRACE(checkpoints[i].when);
    const wintest::ProcessResources& now = checkpoints[i].resources;
    EXPECT_LE(now.handles, first.handles + kHandleSlack);
    EXPECT_LE(now.gdiObjects, first.gdiObjects + kGdiSlack);
    EXPECT_LE(now.threads, first.threads + kThreadSlack);
    EXPECT_LE(now.privateBytes, first.privateBytes + kPrivateSlack);
  }
  // Unloaded, the libraries left no thread and no GDI object behind, and the
  // handles are back to what the process held before it loaded them (the
  // handsets' servers are gone too).
  for (auto& host : hosts) host->CheckNoteOrder();
  int display = 0, control = 0;
  for (auto& host : hosts) {
    EXPECT_EQ(host->view().strictGarbage(), 0) << "a broken frame while the handset was there";
    display += host->view().displayFrames();
    control += host->view().controlFrames();
  }
  DWORD longest_close = 0;
  for (auto& host : hosts) longest_close = std::max(longest_close, host->longest_close_ms);
  std::printf("[ soak     ] frames the handsets took: %d display, %d control; longest "
              "CloseDevice %lu ms\n",
              display, control, static_cast<unsigned long>(longest_close));
  EXPECT_EQ(sim.bad_sends(), 0) << "a feature report went through a closed handle";

  // Still healthy: a library loaded again starts, finds its handset, hears a
  // key, closes and unloads, and leaves the process as it found it (the
  // first start of a library in a process leaves the system's own lasting
  // objects behind, so this run is compared with the end of the soak).
  // From a thread of its own, as the hosts ran theirs.
  std::thread([&] {
    Host& again = *hosts[0];
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(again.library().Load(folder / names[0]));
    again.handset().Plug();
    const size_t from = again.NoteCount();
    ASSERT_EQ(again.Start(kNotify[0]), 1);
    EXPECT_EQ(again.WaitNotes(from, from + 1, 10000), std::vector<std::string>{"ready"});
    again.handset().Send({0x00, 0x00, 0xA3, 0x01, 0x01});
    EXPECT_EQ(again.WaitNotes(from, from + 2, 3000),
              (std::vector<std::string>{"ready", "down 1"}));
    EXPECT_EQ(again.library().close(), 1);
    EXPECT_TRUE(FreeLibrary(again.library().module));
    again.handset().Unplug();
  }).join();
  const wintest::ProcessResources end = checkpoints.back().resources;
  const wintest::ProcessResources after = wintest::MeasureProcess();
  std::printf("[ soak     ] %-34s %s\n", "after one more run, unloaded",
              wintest::Describe(after).c_str());
  // Wine may have started a thread of its own meanwhile (one, unnamed, in
  // runs here, with a few handles of its own: 1 to 3 more in all); none of
  // the library's is left.
  EXPECT_EQ(LibraryThreads(), 0);
  EXPECT_LE(after.threads, end.threads + 1);
  EXPECT_EQ(after.gdiObjects, end.gdiObjects);
  EXPECT_LE(after.handles, end.handles + 4);
  for (Host*& host : g_hosts) host = nullptr;
}

}  // namespace
