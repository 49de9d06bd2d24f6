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
  {
    std::lock_guard lock(mutex_);
    read_ = commit_ = write_ = 0;
    // What was waiting counts as offered: its callers return.
    offered_ = queued_;
    frame_left_ = 0;
    frame_dropped_ = false;
    ++empties_;
  }
  turn_.notify_all();
}

void TxRing::Interrupt() {
  ++interruptions_;
  interrupted_ = 1;
  if (retry_wait_ != nullptr) retry_wait_->Interrupted(true);
}

void TxRing::Resume() {
  interrupted_ = 0;
  if (retry_wait_ != nullptr) retry_wait_->Interrupted(false);
}

uint32_t TxRing::read_position() const {
  std::lock_guard lock(mutex_);
  return read_;
}

uint32_t TxRing::commit_position() const {
  std::lock_guard lock(mutex_);
  return commit_;
}

uint32_t TxRing::write_position() const {
  std::lock_guard lock(mutex_);
  return write_;
}

int TxRing::SendFrame(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
                      std::span<const uint8_t> payload,
                      const std::atomic<uint32_t>* keepTrying) {
  const std::vector<uint8_t> stream = FrameStream(command, h0, h1, h2, payload);
  std::unique_lock lock(mutex_);
  // Refused or not, what is queued is sent: only sending makes room, and
  // without it a full ring would refuse every frame for ever.
  const int accepted = QueueLocked(stream);
  DrainUntil(lock, queued_, keepTrying);
  return accepted;
}

int TxRing::Queue(uint8_t command, uint8_t h0, uint8_t h1, uint8_t h2,
                  std::span<const uint8_t> payload) {
  const std::vector<uint8_t> stream = FrameStream(command, h0, h1, h2, payload);
  std::lock_guard lock(mutex_);
  return QueueLocked(stream);
}

void TxRing::Drain(const std::atomic<uint32_t>* keepTrying) {
  std::unique_lock lock(mutex_);
  DrainUntil(lock, queued_, keepTrying);
}

int TxRing::QueueLocked(std::span<const uint8_t> stream) {
  const uint32_t used = (commit_ + kRingSize - read_) % kRingSize;
  if (!(stream.size() < kRingSize - used)) return 0;
  for (uint8_t byte : stream) {
    data_[write_] = byte;
    write_ = (write_ + 1) % kRingSize;
  }
  commit_ = write_;
  queued_ += stream.size();
  return 1;
}

void TxRing::DrainUntil(std::unique_lock<std::mutex>& lock, uint64_t target,
                        const std::atomic<uint32_t>* keepTrying) {
  // Another caller is sending: it sends our bytes too, or hands the turn on
  // before it reaches them.
  turn_.wait(lock, [&] { return offered_ >= target || !sending_; });
  if (offered_ >= target) return;
  std::vector<uint8_t> report;
  try {
    report.resize(report_length_.load());
  } catch (const std::bad_alloc&) {
    // The frames stay in the ring; the next send drains them.
    return;
  }
  sending_ = true;
  while (offered_ < target && read_ != commit_) {
    const bool frame_start = frame_left_ == 0;
    if (frame_start) {
      frame_left_ = size_t{data_[read_]} + 2;
      frame_dropped_ = false;
    }
    const size_t chunk = std::min<size_t>(frame_left_, chunk_size_.load());
    // Bytes beyond what the report carries are consumed but not sent.
    std::fill(report.begin(), report.end(), 0);
    report[0] = kFeatureReportId;
    for (size_t i = 0; i < chunk; ++i) {
      if (1 + i < report.size()) report[1 + i] = data_[read_];
      read_ = (read_ + 1) % kRingSize;
    }
    frame_left_ -= chunk;
    if (frame_dropped_) {
      offered_ += chunk;
      continue;
    }
    const ReportSender sender = sender_;
    void* const context = sender_context_;
    const uint64_t empties = empties_;
    lock.unlock();
    const bool delivered = Deliver(sender, context, report, frame_start, keepTrying);
    lock.lock();
    // Emptied meanwhile: the report was already counted as offered.
    if (empties == empties_) {
      offered_ += chunk;
      if (!delivered && frame_left_ > 0) frame_dropped_ = true;
    }
  }
  sending_ = false;
  // Whoever waits for bytes still unsent takes the turn.
  turn_.notify_all();
}

bool TxRing::Deliver(ReportSender sender, void* context, std::span<uint8_t> report,
                     bool frameStart, const std::atomic<uint32_t>* keepTrying) {
  if (sender == nullptr) return false;
  const uint32_t interruptions = interruptions_.load();
  const auto interrupted = [&] {
    return interrupted_.load() != 0 || interruptions_.load() != interruptions;
  };
  for (int attempt = 1; attempt <= kSendAttempts; ++attempt) {
    const int32_t result = sender(context, report, frameStart);
    if (result > 0) return true;
    if (result == kReportFrameBroken) return false;
    // A caller asked to stop still offers each chunk once, so a frame
    // already begun reaches the handset whole, but it does not wait; an
    // interrupted ring does the same for every caller.
    if (keepTrying != nullptr && keepTrying->load() == 0) return false;
    if (interrupted() || attempt == kSendAttempts) return false;
    if (retry_wait_ != nullptr) retry_wait_->Wait(kSendRetryMs);
    // Interrupted during the wait (even if resumed since): given up
    // without another try.
    if (interrupted()) return false;
  }
  return false;
}

}  // namespace usbfone
