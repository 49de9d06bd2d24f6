// The transmit path: command frames are wrapped into a byte stream, placed in
// a circular store and drained at once into feature reports of one chunk each.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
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

// Hands one feature report to the device: > 0 delivered, <= 0 not
// delivered. `frameStart` says whether the report begins a frame.
using ReportSender = int32_t (*)(void* context, std::span<uint8_t> report, bool frameStart);
// What a sender answers for a report of a frame whose first reports went to
// a device since replaced (unplugged and plugged in again): the report and
// the rest of its frame are given up at once, since the new device would
// take them for the start of a frame.
constexpr int32_t kReportFrameBroken = -2;

// Where a refused report waits for its next try. The ring holds no lock
// while it waits, and an interrupted ring gives the report up as soon as
// the wait ends; the wait itself should end early once the ring is
// interrupted (the library's waits on an event the interruption sets).
class RetryWait {
 public:
  virtual ~RetryWait() = default;
  // Waits up to ms.
  virtual void Wait(uint32_t ms) = 0;
  // The ring was interrupted (true) or resumed (false).
  virtual void Interrupted(bool on) = 0;
};

class TxRing {
 public:
  TxRing() = default;
  TxRing(const TxRing&) = delete;
  TxRing& operator=(const TxRing&) = delete;

  void SetSender(ReportSender sender, void* context);
  // Without one, refused reports are tried again at once.
  void SetRetryWait(RetryWait* wait) { retry_wait_ = wait; }
  // Length of the reports handed to the sender (at least 1: the report id).
  void SetReportLength(uint32_t length);
  // Written by the device worker while a send may be draining; later chunks
  // of that send use the new size.
  void SetChunkSize(uint32_t size);
  uint32_t chunk_size() const { return chunk_size_.load(); }
  // Read, commit and write positions back to 0: whatever is waiting is
  // dropped, and every caller waiting for its frame returns.
  void Empty();
  // From now until Resume, each report is offered once and never waited
  // for, and every report begun before (whoever sends it) is given up when
  // its wait ends, without another try, even when the ring was resumed
  // meanwhile: a stop does not wait for a refusing handset.
  void Interrupt();
  void Resume();

  // Frames and queues one command, then returns once every report up to its
  // last was offered (delivered, or given up after its tries; once one
  // report of a frame is given up, the rest of that frame is not sent, so
  // no device ever gets a frame's middle where a frame begins). 1 when the
  // frame was accepted, 0 when there was no room (nothing changed). Frames
  // go out in the order they were queued and never interleave; one caller
  // at a time hands reports to the device, the others wait for it without
  // holding the ring's lock, and no lock is held while a report is sent or
  // waits for its next try. While `keepTrying` (when given) is 0, each
  // report is offered once and not retried: a worker asked to stop
  // finishes its frame at once instead of after a second per refused
  // report, and no frame is cut in half.
  int SendFrame(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
                std::span<const uint8_t> payload,
                const std::atomic<uint32_t>* keepTrying = nullptr);

  // The two halves of SendFrame: place a frame (1, or 0 when there was no
  // room and nothing changed), and send everything placed so far.
  int Queue(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
            std::span<const uint8_t> payload);
  void Drain(const std::atomic<uint32_t>* keepTrying = nullptr);

  // For tests: positions as they are now.
  uint32_t read_position() const;
  uint32_t commit_position() const;
  uint32_t write_position() const;

 private:
  int QueueLocked(std::span<const uint8_t> stream);
  // Sends until every byte queued up to `target` was offered.
  void DrainUntil(std::unique_lock<std::mutex>& lock, uint64_t target,
                  const std::atomic<uint32_t>* keepTrying);
  // Whether the report was delivered.
  bool Deliver(ReportSender sender, void* context, std::span<uint8_t> report, bool frameStart,
               const std::atomic<uint32_t>* keepTrying);

  // Guards the positions, the counts and the sender; held only to change
  // them, never while a report is sent or waits.
  mutable std::mutex mutex_;
  // Signalled when the sending caller hands its turn on, and when the ring
  // is emptied.
  std::condition_variable turn_;
  std::array<uint8_t, kRingSize> data_{};
  uint32_t read_ = 0;
  uint32_t commit_ = 0;
  uint32_t write_ = 0;
  // Bytes queued and bytes offered since the ring was made: a caller's frame
  // is done once `offered_` reaches the count its last byte took `queued_` to.
  uint64_t queued_ = 0;
  uint64_t offered_ = 0;
  // Bytes of the frame being sent still to be taken from the ring.
  size_t frame_left_ = 0;
  // A report of the frame being sent was given up: its other bytes are
  // taken from the ring unsent.
  bool frame_dropped_ = false;
  // Changed by Empty: a report taken before it is not counted again.
  uint64_t empties_ = 0;
  bool sending_ = false;
  std::atomic<uint32_t> interrupted_{0};
  // Counts the interruptions: a report whose count changed is given up.
  std::atomic<uint32_t> interruptions_{0};
  std::atomic<uint32_t> chunk_size_{kDefaultChunkSize};
  std::atomic<uint32_t> report_length_{kDefaultChunkSize + 1};
  ReportSender sender_ = nullptr;
  void* sender_context_ = nullptr;
  RetryWait* retry_wait_ = nullptr;
};

}  // namespace usbfone
