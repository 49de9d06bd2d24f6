// The transmit path: command frames are wrapped into a byte stream, placed in
// a circular store and drained at once into feature reports of one chunk each.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace usbfone {

constexpr size_t kRingSize = 16384;
constexpr size_t kMaxPayload = 64;
constexpr uint8_t kFeatureReportId = 0x01;
constexpr uint32_t kDefaultChunkSize = 8;
// A refused report is tried this many times in all, this far apart.
constexpr int kSendAttempts = 100;
constexpr uint32_t kSendRetryMs = 10;

// Length byte, command, h0, h1, h2, payload (cut to 64 bytes), checksum.
std::vector<uint8_t> FrameStream(uint8_t command, uint8_t h0, uint8_t h1,
                                 uint8_t h2, std::span<const uint8_t> payload);

// Hands one feature report to the device: > 0 delivered, <= 0 not delivered.
using ReportSender = int32_t (*)(void* context, std::span<uint8_t> report);
using Sleeper = void (*)(uint32_t ms);

class TxRing {
 public:
  TxRing() = default;
  TxRing(const TxRing&) = delete;
  TxRing& operator=(const TxRing&) = delete;

  void SetSender(ReportSender sender, void* context);
  void SetSleeper(Sleeper sleeper) { sleeper_ = sleeper; }
  // Length of the reports handed to the sender (at least 1: the report id).
  void SetReportLength(uint32_t length);
  // Written by the device worker while a send may be draining; later chunks
  // of that send use the new size.
  void SetChunkSize(uint32_t size);
  uint32_t chunk_size() const { return chunk_size_.load(); }
  // Read, commit and write positions back to 0.
  void Empty();

  // Frames and queues one command and drains the ring into reports. 1 when
  // the frame was accepted, 0 when there was no room (nothing changed).
  // Serialised: the streams of two callers never interleave. While
  // `keepTrying` (when given) is 0, each report is offered once and not
  // retried: a worker asked to stop finishes its frame at once instead of
  // after a second per refused report, and no frame is cut in half.
  int SendFrame(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
                std::span<const uint8_t> payload,
                const std::atomic<uint32_t>* keepTrying = nullptr);

  // The two halves of SendFrame, each under the ring's lock: place a frame
  // (1, or 0 when there was no room and nothing changed), and send
  // everything placed so far.
  int Queue(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
            std::span<const uint8_t> payload);
  void Drain(const std::atomic<uint32_t>* keepTrying = nullptr);

  // For tests: positions as they are now.
  uint32_t read_position() const { return read_; }
  uint32_t commit_position() const { return commit_; }
  uint32_t write_position() const { return write_; }

 private:
  int QueueLocked(std::span<const uint8_t> stream);
  void DrainLocked(const std::atomic<uint32_t>* keepTrying);
  void Deliver(std::span<uint8_t> report, const std::atomic<uint32_t>* keepTrying);

  std::mutex mutex_;
  std::array<uint8_t, kRingSize> data_{};
  uint32_t read_ = 0;
  uint32_t commit_ = 0;
  uint32_t write_ = 0;
  std::atomic<uint32_t> chunk_size_{kDefaultChunkSize};
  std::atomic<uint32_t> report_length_{kDefaultChunkSize + 1};
  ReportSender sender_ = nullptr;
  void* sender_context_ = nullptr;
  Sleeper sleeper_ = nullptr;
};

}  // namespace usbfone
