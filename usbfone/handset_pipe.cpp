/*
 * Frames messages on the handset pipe as a kind byte, a 16-bit little-endian body length and the
 * body. MessageReader gathers incoming bytes and hands out whole bodies, but only when a header
 * matches the kind and length it was told to expect; the first mismatch leaves it bad for good.
 * HostSession decodes its first message as a Hello carrying the input and feature lengths, checks
 * them, and then sets the reader to expect Input messages of exactly the input length. AwaitHello
 * resets the session, connects, and reads until the Hello arrives or the exchange fails.
 */
#include "usbfone/handset_pipe.h"

#include <algorithm>

namespace usbfone::pipe {
namespace {

// Low byte first: 300 is written as 0x2C, 0x01; only the low 16 bits of value are kept.
void PutU16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// bytes must hold at least two.
uint16_t GetU16(std::span<const uint8_t> bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

bool ValidLengths(const Lengths& lengths) {
  // Both bounds are inclusive; no other field of the lengths is checked.
  return lengths.input >= kMinInputLength && lengths.input <= kMaxReportLength &&
         lengths.feature >= kMinFeatureLength && lengths.feature <= kMaxReportLength;
}

std::vector<uint8_t> EncodeMessage(Kind kind, std::span<const uint8_t> body) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + body.size());
  out.push_back(static_cast<uint8_t>(kind));
  PutU16(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> EncodeHello(const Lengths& lengths) {
  std::vector<uint8_t> body;
  PutU16(body, lengths.input);
  PutU16(body, lengths.feature);
  return EncodeMessage(Kind::Hello, body);
}

std::optional<Lengths> DecodeHello(std::span<const uint8_t> body) {
  // The body must be exactly kHelloSize bytes, holding the input length and then the feature
  // length.
  if (body.size() != kHelloSize) return std::nullopt;
  const Lengths lengths{GetU16(body), GetU16(body.subspan(2))};
  if (!ValidLengths(lengths)) return std::nullopt;
  return lengths;
}

void MessageReader::Expect(Kind kind, size_t length) {
  // Changes only what the next header is checked against; a bad reader stays bad.
  kind_ = kind;
  length_ = length;
}

void MessageReader::Append(std::span<const uint8_t> bytes) {
  // Once the reader is bad, incoming bytes are dropped.
  if (bad_) return;
  // Taken messages are dropped before the buffer grows.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

ReadStatus MessageReader::Next(std::vector<uint8_t>& body) {
  if (bad_) return ReadStatus::Bad;
  const std::span<const uint8_t> rest = std::span(buffer_).subspan(start_);
  if (rest.size() < kHeaderSize) return ReadStatus::NeedMore;
  // The header is checked before the whole body is there: a header of the expected kind but with a
  // length of 63 while 64 is expected gives Bad at once, and the buffer is emptied.
  if (rest[0] != static_cast<uint8_t>(kind_) || GetU16(rest.subspan(1)) != length_) {
    bad_ = true;
    buffer_.clear();
    start_ = 0;
    return ReadStatus::Bad;
  }
  if (rest.size() < kHeaderSize + length_) return ReadStatus::NeedMore;
  const auto first = rest.begin() + kHeaderSize;
  body.assign(first, first + static_cast<ptrdiff_t>(length_));
  // Consumed bytes stay in the buffer until the next Append erases them.
  start_ += kHeaderSize + length_;
  return ReadStatus::Message;
}

ReadStatus HostSession::Next(std::vector<uint8_t>& report) {
  if (refused_) return ReadStatus::Bad;
  const ReadStatus status = reader_.Next(report);
  // Only the first message is taken as a Hello; after that, messages pass through unchanged.
  if (status != ReadStatus::Message || lengths_) return status;
  lengths_ = DecodeHello(report);
  if (!lengths_) {
    refused_ = true;
    return ReadStatus::Bad;
  }
  reader_.Expect(Kind::Input, lengths_->input);
  return ReadStatus::Message;
}

std::optional<Lengths> AwaitHello(Connection& connection, HostSession& session) {
  // A fresh session for each try, so nothing from an earlier connection carries over.
  session = HostSession();
  if (!connection.Connect()) return std::nullopt;
  std::vector<uint8_t> body;
  for (;;) {
    switch (session.Next(body)) {
      case ReadStatus::Message: return session.lengths();
      case ReadStatus::Bad:
        connection.Disconnect();
        return std::nullopt;
      case ReadStatus::NeedMore: break;
    }
    // Nothing in time is not an answer: the same connection waits on.
    if (connection.ReadInto(session, kHelloWaitMs) < 0) {
      connection.Disconnect();
      return std::nullopt;
    }
  }
}

std::string PipeName(const std::string& configured) {
  const std::string prefix = "\\\\.\\pipe\\";
  // An empty name or one longer than kMaxPipeName falls back to the default rather than being cut.
  if (configured.empty() || configured.size() > kMaxPipeName) return kDefaultPipeName;
  const bool has_prefix =
      configured.size() > prefix.size() &&
      std::equal(prefix.begin(), prefix.end(), configured.begin(), [](char a, char b) {
        // Only the configured name's letters are folded to lower case, so "\\.\PIPE\phone" keeps
        // its own prefix, while "phone" becomes "\\.\pipe\phone".
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
      });
  // A name exactly as long as the prefix is not counted as prefixed, so it gets a second prefix in
  // front.
  return has_prefix ? configured : prefix + configured;
}

}  // namespace usbfone::pipe
