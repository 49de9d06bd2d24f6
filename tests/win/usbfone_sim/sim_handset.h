// A simulated handset for the handset library's tests: a named pipe served
// by the test stands for the device (the substitute hid.dll and setupapi.dll
// name it), input reports are written into it, and the feature reports the
// substitute hid.dll recorded are reassembled into the frames the handset
// would see, by the virtual handset's own reassembly.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handset/handset_model.h"
#include "tests/win/usbfone_sim/sim_config.h"

namespace usbfone_sim {

class SimHandset {
 public:
  SimHandset(uint16_t vendor, uint16_t product, uint16_t input, uint16_t feature) {
    static std::atomic<int> serial{0};
    path_ = "\\\\.\\pipe\\hid#vid_" + Hex4(vendor) + "&pid_" + Hex4(product) + "#" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    device_ = SimDevice{};
    std::strncpy(device_.path, path_.c_str(), sizeof(device_.path) - 1);
    device_.vendor = vendor;
    device_.product = product;
    device_.input_length = input;
    device_.output_length = 9;
    device_.feature_length = feature;
  }
  SimHandset(const SimHandset&) = delete;
  SimHandset& operator=(const SimHandset&) = delete;
  ~SimHandset() { Unplug(); }

  const SimDevice& device() const { return device_; }

  void Plug() {
    std::lock_guard lock(mutex_);
    if (server_.joinable()) return;
    quit_ = false;
    // Listening before Plug returns: a scan right after finds the device.
    for (int i = 0; i < 4; ++i) Listen();
    server_ = std::thread([this] { Serve(); });
  }

  // Closing every instance makes the library's pending read fail.
  void Unplug() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    if (server_.joinable()) server_.join();
    std::lock_guard lock(mutex_);
    // Listening instances first: a re-scan racing the unplug must not find
    // one left while the connected client is being cut off.
    std::stable_partition(instances_.begin(), instances_.end(),
                          [](const auto& instance) { return !instance->connected; });
    for (auto& instance : instances_) {
      if (instance->connected) DisconnectNamedPipe(instance->pipe);
      CancelIo(instance->pipe);
      CloseHandle(instance->pipe);
      CloseHandle(instance->event);
    }
    instances_.clear();
  }

  // Writes one input report to every connected client; how many took it.
  int Send(std::vector<uint8_t> report) {
    report.resize(device_.input_length, 0);
    std::lock_guard lock(mutex_);
    int taken = 0;
    for (auto it = instances_.begin(); it != instances_.end();) {
      Instance& instance = **it;
      if (!instance.connected) {
        ++it;
        continue;
      }
      OVERLAPPED write{};
      write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      DWORD written = 0;
      BOOL ok = WriteFile(instance.pipe, report.data(), static_cast<DWORD>(report.size()),
                          nullptr, &write);
      if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(write.hEvent, 2000) != WAIT_OBJECT_0) CancelIo(instance.pipe);
        ok = GetOverlappedResult(instance.pipe, &write, &written, TRUE);
      }
      CloseHandle(write.hEvent);
      if (ok) {
        ++taken;
        ++it;
      } else {  // the client has gone
        DisconnectNamedPipe(instance.pipe);
        CloseHandle(instance.pipe);
        CloseHandle(instance.event);
        it = instances_.erase(it);
      }
    }
    return taken;
  }

  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

  // How many clients are connected now (one that closed its end is noticed
  // within a few milliseconds).
  int connected() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(instances_.begin(), instances_.end(),
                                          [](const auto& instance) { return instance->connected; }));
  }

 private:
  struct Instance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool connected = false;
  };

  static std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
  }

  // Keeps four instances listening, so quick re-opens never find the pipe busy.
  void Serve() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (quit_) return;
        int listening = 0;
        // A client that closed its end (the library's probe, or a handle
        // given up) leaves nothing to serve: its instance goes, so that a
        // long run holds a steady number of them.
        std::erase_if(instances_, [](const auto& instance) {
          if (!instance->connected) return false;
          DWORD available = 0;
          if (PeekNamedPipe(instance->pipe, nullptr, 0, nullptr, &available, nullptr) ||
              GetLastError() != ERROR_BROKEN_PIPE) {
            return false;
          }
          DisconnectNamedPipe(instance->pipe);
          CloseHandle(instance->pipe);
          CloseHandle(instance->event);
          return true;
        });
        for (auto& instance : instances_) {
          if (instance->connected) continue;
          DWORD ignored = 0;
          if (GetOverlappedResult(instance->pipe, &instance->overlapped, &ignored, FALSE)) {
            instance->connected = true;
            ++connections_;
          } else {
            ++listening;
          }
        }
        for (; listening < 4; ++listening) Listen();
      }
      Sleep(5);
    }
  }

  void Listen() {
    auto instance = std::make_unique<Instance>();
    instance->pipe = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                      PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (instance->pipe == INVALID_HANDLE_VALUE) return;
    instance->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    instance->overlapped.hEvent = instance->event;
    if (!ConnectNamedPipe(instance->pipe, &instance->overlapped)) {
      // A client that came between creation and this call is connected
      // already, and the event is not signalled for it.
      if (GetLastError() == ERROR_PIPE_CONNECTED) {
        instance->connected = true;
        ++connections_;
      } else if (GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(instance->pipe);
        CloseHandle(instance->event);
        return;
      }
    }
    instances_.push_back(std::move(instance));
  }

  std::string path_;
  SimDevice device_;
  std::mutex mutex_;
  std::thread server_;
  bool quit_ = false;
  std::vector<std::unique_ptr<Instance>> instances_;
  int connections_ = 0;
};

inline std::string Hex(const uint8_t* bytes, size_t size) { return handset::Hex({bytes, size}); }

// One frame as the handset reassembles it from feature reports.
using WireFrame = handset::Frame;

// Reassembles frames from reports carrying `chunk` stream bytes each, as the
// virtual handset's firmware does: every frame starts a report of its own and
// the rest of a report is zero. Any report that breaks these rules, and any
// checksum that does not add up, is a failure.
inline std::vector<WireFrame> ParseFrames(const std::vector<SimFeatureReport>& reports,
                                          size_t chunk) {
  handset::FrameAssembler assembler(chunk + 2);
  std::vector<WireFrame> frames;
  for (const SimFeatureReport& report : reports) {
    handset::Assembled assembled = assembler.Add({report.bytes, report.length});
    EXPECT_EQ(assembled.error, "") << "report " << Hex(report.bytes, report.length);
    // A report refused before it carried anything has no padding to speak of.
    for (size_t i = 1 + assembled.carried; assembled.carried > 0 && i < report.length; ++i) {
      EXPECT_EQ(report.bytes[i], 0) << "padding of " << Hex(report.bytes, report.length);
    }
    if (assembled.frame) frames.push_back(std::move(*assembled.frame));
  }
  EXPECT_FALSE(assembler.partial()) << "the last frame is incomplete";
  return frames;
}

}  // namespace usbfone_sim
