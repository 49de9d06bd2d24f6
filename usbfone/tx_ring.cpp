#include "usbfone/tx_ring.h"

#include <algorithm>
#include <new>

namespace usbfone {

std::vector<uint8_t> FrameStream(uint8_t command, uint8_t h0, uint8_t h1,
                                 uint8_t h2, std::span<const uint8_t> payload) {
  payload = payload.first(std::min(payload.size(), kMaxPayload));
  const size_t n = payload.size() + 4;
  std::vector<uint8_t> stream;
  stream.reserve(n + 2);
  stream.push_back(static_cast<uint8_t>(n));
  stream.insert(stream.end(), {command, h0, h1, h2});
  stream.insert(stream.end(), payload.begin(), payload.end());
  unsigned sum = 0;
  for (size_t i = 1; i <= n; ++i) sum += stream[i];
  stream.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
  return stream;
}

void TxRing::SetSender(ReportSender sender, void* context) {
  std::lock_guard lock(mutex_);
  sender_ = sender;
  sender_context_ = context;
}

void TxRing::SetReportLength(uint32_t length) {
  report_length_ = std::max<uint32_t>(length, 1);
}

void TxRing::SetChunkSize(uint32_t size) { chunk_size_ = std::max<uint32_t>(size, 1); }

void TxRing::Empty() {
  std::lock_guard lock(mutex_);
  read_ = commit_ = write_ = 0;
}

int TxRing::SendFrame(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
                      std::span<const uint8_t> payload,
                      const std::atomic<uint32_t>* keepTrying) {
  const std::vector<uint8_t> stream = FrameStream(command, h0, h1, h2, payload);
  // One lock from placing to sending: two frames' streams never interleave.
  std::lock_guard lock(mutex_);
  if (QueueLocked(stream) == 0) {
    // Refused. The frames that filled the ring are still sent: only a
    // drain makes room, and without one a full ring would refuse every
    // frame for ever.
    DrainLocked(keepTrying);
    return 0;
  }
  DrainLocked(keepTrying);
  return 1;
}

int TxRing::Queue(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
                  std::span<const uint8_t> payload) {
  const std::vector<uint8_t> stream = FrameStream(command, h0, h1, h2, payload);
  std::lock_guard lock(mutex_);
  return QueueLocked(stream);
}

void TxRing::Drain(const std::atomic<uint32_t>* keepTrying) {
  std::lock_guard lock(mutex_);
  DrainLocked(keepTrying);
}

int TxRing::QueueLocked(std::span<const uint8_t> stream) {
  const uint32_t used = (commit_ + kRingSize - read_) % kRingSize;
  if (!(stream.size() < kRingSize - used)) return 0;
  for (uint8_t byte : stream) {
    data_[write_] = byte;
    write_ = (write_ + 1) % kRingSize;
  }
  commit_ = write_;
  return 1;
}

void TxRing::DrainLocked(const std::atomic<uint32_t>* keepTrying) {
  std::vector<uint8_t> report;
  try {
    report.resize(report_length_.load());
  } catch (const std::bad_alloc&) {
    // The frames stay in the ring; the next send drains them.
    return;
  }
  while (read_ != commit_) {
    size_t remaining = size_t{data_[read_]} + 2;
    while (remaining > 0) {
      const size_t chunk = std::min<size_t>(remaining, chunk_size_.load());
      // Bytes beyond what the report carries are consumed but not sent.
      std::fill(report.begin(), report.end(), 0);
      report[0] = kFeatureReportId;
      for (size_t i = 0; i < chunk; ++i) {
        if (1 + i < report.size()) report[1 + i] = data_[read_];
        read_ = (read_ + 1) % kRingSize;
      }
      remaining -= chunk;
      Deliver(report, keepTrying);
    }
  }
}

void TxRing::Deliver(std::span<uint8_t> report, const std::atomic<uint32_t>* keepTrying) {
  if (sender_ == nullptr) return;
  for (int attempt = 1; attempt <= kSendAttempts; ++attempt) {
    if (sender_(sender_context_, report) > 0) return;
    // A caller asked to stop still offers each chunk once, so a frame
    // already begun reaches the handset whole, but it does not wait.
    if (keepTrying != nullptr && keepTrying->load() == 0) return;
    if (attempt < kSendAttempts && sleeper_ != nullptr) sleeper_(kSendRetryMs);
  }
}

}  // namespace usbfone
