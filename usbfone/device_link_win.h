// The library-wide state: built when the library is loaded, destroyed when
// it is unloaded. Every export acts on the one DeviceLink.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "usbfone/device_worker.h"
#include "usbfone/events.h"
#include "usbfone/handle_win.h"
#include "usbfone/hid_device_win.h"
#include "usbfone/lcd_surface_win.h"
#include "usbfone/lcd_transfer.h"
#include "usbfone/library_thread_win.h"
#include "usbfone/tx_ring.h"

namespace usbfone {

// The host's callback: message number, first and second parameter.
using HostNotifyProc = void(WINAPI*)(uint32_t message, uint32_t param1, uint32_t param2);

class DeviceLink;

// The device worker's thread: what it shares with the threads that start,
// stop and nudge it.
struct WorkerControl : ThreadControl {
  explicit WorkerControl(DeviceLink& owner) : link(owner) {}
  void Run() override;
  std::atomic<uint32_t>& RunFlag() override { return flags.run; }

  DeviceLink& link;
  WorkerFlags flags;
  // Auto-reset, set together with deviceChanged: ends the scan wait.
  UniqueHandle changeEvent;
  DeviceIds preferred;
  // The virtual handset's pipe, or empty: the HID handset.
  std::string handsetPipe;
};

// The display worker's thread: what it shares with the threads that start
// and stop it and queue rectangles for it.
struct DisplayControl : ThreadControl {
  explicit DisplayControl(DeviceLink& owner) : link(owner) {}
  void Run() override;
  std::atomic<uint32_t>& RunFlag() override { return run; }

  DeviceLink& link;
  std::atomic<uint32_t> run{1};
  UniqueHandle workEvent;  // auto-reset: set when a rectangle was queued
};

class DeviceLink : private EventOutput {
 public:
  DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;
  ~DeviceLink() override;

  // The exports' bodies.
  void Start(HostNotifyProc notifyProc, const MessageNumbers& messages,
             uint32_t vendorId, uint32_t productId);
  void Close();
  void DeviceChanged();
  int SendFrame(uint8_t command, std::span<const uint8_t> payload);
  int32_t SetLcdSize(int32_t width, int32_t height);
  int32_t SetInverted(int32_t flag);
  HDC SurfaceDC() const { return surface_.dc(); }
  void UpdateArea(int32_t x, int32_t y, int32_t width, int32_t height);

  // For the worker thread.
  void RunWorker(WorkerControl& control);
  void PublishPair(HidDeviceInterface* device, HidDeviceRecord* record);
  // Clears the pair if it is still this one; returns once no send uses it.
  void WithdrawPair(HidDeviceInterface* device, HidDeviceRecord* record);
  // Before each try to open a device: whatever opens next is a new
  // connection, on which no frame begun before is finished.
  void NewConnection();
  void PublishLengths(const ReportLengths& lengths);
  // One event of the worker, straight to the event handler.
  void HandleEvent(std::span<const uint8_t> event);

  // For the display worker thread.
  void RunDisplay(DisplayControl& control);
  LcdGeometry Geometry() const;
  // One display frame through the ring, retried while keepTrying is set.
  void SendDisplayFrame(uint8_t h1, std::span<const uint8_t> payload,
                        const std::atomic<uint32_t>& keepTrying);

 private:
  // EventOutput
  void Notify(uint32_t message, uint32_t param1, uint32_t param2) override;
  void ShowFatalBox() override;
  void SetChunkSize(uint32_t size) override;

  static int32_t SendReport(void* context, std::span<uint8_t> report, bool frameStart);

  void StartWorker();
  void StartDisplay();

  // The device worker: the host's callback, the device, the key reports.
  LibraryThread<WorkerControl> worker_;
  uint16_t preferred_vendor_ = 0;
  uint16_t preferred_product_ = 0;
  std::string handset_pipe_;
  std::atomic<uint32_t> input_length_{0};
  std::atomic<uint32_t> output_length_{0};
  std::atomic<uint32_t> feature_length_{0};

  // The worker's current interface and record. A send holds pair_lock_ from
  // taking the pair to the end of its report, and the worker withdraws the
  // pair under it before destroying the record.
  CriticalSection pair_lock_;
  HidDeviceInterface* device_ = nullptr;
  HidDeviceRecord* record_ = nullptr;
  // Under pair_lock_: counts the tries to open a device, and the count the
  // frame being sent had when its first report went out.
  uint32_t connection_ = 0;
  uint32_t frame_connection_ = 0;

  std::atomic<HostNotifyProc> notify_proc_{nullptr};
  EventHandler handler_{*this};

  TxRing ring_;

  // The display worker: the queued rectangles, out to the LCD.
  LibraryThread<DisplayControl> display_;
  UpdateQueue queue_;
  LcdSurface surface_;

  // The LCD geometry the host set; the display worker reads it unlocked.
  std::atomic<int32_t> lcd_width_{132};
  std::atomic<int32_t> lcd_height_{64};
  std::atomic<int32_t> cells_per_row_{22};
  std::atomic<int32_t> inverted_{0};
};

DeviceLink& Link();

}  // namespace usbfone
