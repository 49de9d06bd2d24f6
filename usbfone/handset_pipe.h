// What travels on the virtual handset's pipe: the bytes a HID handset would
// exchange with the library, each in a message of its own. A message is a
// kind byte, a 16-bit little-endian body length and the body:
//   hello   (handset to host, first and once): input report length, feature
//           report length, 16 bits each;
//   input   (handset to host): one input report, exactly the input length;
//   feature (host to handset): one feature report, exactly the feature length.
// Anything else (an unknown kind, a length other than the one expected, a
// hello with lengths no handset has) makes the reader refuse the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace usbfone::pipe {

enum class Kind : uint8_t { Hello = 'H', Input = 'I', Feature = 'F' };

constexpr size_t kHeaderSize = 3;
constexpr size_t kHelloSize = 4;
// Report lengths a handset may announce. A feature report carries the report
// id, at least one stream byte and a byte of padding.
constexpr uint16_t kMinInputLength = 1;
constexpr uint16_t kMinFeatureLength = 3;
constexpr uint16_t kMaxReportLength = 256;

// The pipe looked for unless the environment names another.
constexpr char kDefaultPipeName[] = "\\\\.\\pipe\\usbfone-handset";
constexpr char kBackendVariable[] = "USBFONE_HANDSET";
constexpr char kBackendVirtual[] = "virtual";
constexpr char kPipeNameVariable[] = "USBFONE_HANDSET_PIPE";

struct Lengths {
  uint16_t input = 0;
  uint16_t feature = 0;
  bool operator==(const Lengths&) const = default;
};

bool ValidLengths(const Lengths& lengths);

std::vector<uint8_t> EncodeHello(const Lengths& lengths);
std::vector<uint8_t> EncodeMessage(Kind kind, std::span<const uint8_t> body);
// The body of a hello message (kHelloSize bytes); nothing when the lengths
// are not ones a handset may have.
std::optional<Lengths> DecodeHello(std::span<const uint8_t> body);

enum class ReadStatus { Message, NeedMore, Bad };

// Splits a byte stream into messages of one expected kind and body length.
// Bytes are appended as they arrive; a refused stream stays refused.
class MessageReader {
 public:
  // From now on only this kind, with exactly this body length, is accepted.
  void Expect(Kind kind, size_t length);
  void Append(std::span<const uint8_t> bytes);
  // The next whole message's body, or NeedMore, or Bad (at once when a
  // header is wrong: a bad length is never waited for).
  ReadStatus Next(std::vector<uint8_t>& body);
  // Bytes received and not yet taken as a message.
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  Kind kind_ = Kind::Hello;
  size_t length_ = kHelloSize;
  bool bad_ = false;
};

// The host's side of one connection: a hello first, then input reports of
// the announced length.
class HostSession {
 public:
  HostSession() { reader_.Expect(Kind::Hello, kHelloSize); }
  void Append(std::span<const uint8_t> bytes) { reader_.Append(bytes); }
  // Until the hello came: NeedMore, then Message once (lengths() set), Bad
  // for a bad one. Afterwards: one input report in `report`.
  ReadStatus Next(std::vector<uint8_t>& report);
  const std::optional<Lengths>& lengths() const { return lengths_; }

 private:
  MessageReader reader_;
  std::optional<Lengths> lengths_;
  bool refused_ = false;
};

// The host's end of one pipe connection, as the library drives it; the
// platform (the pipe, its pending read, the stop) sits behind it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Connects to the handset: false when no handset serves the pipe (or it
  // serves another host).
  virtual bool Connect() = 0;
  // Waits up to timeoutMs for more bytes (a read not finished in time stays
  // pending for the next call) and appends them to `session`: the count,
  // 0 when none came in time, < 0 when the pipe broke or the worker is
  // being stopped.
  virtual int ReadInto(HostSession& session, uint32_t timeoutMs) = 0;
  virtual void Disconnect() = 0;
};

// How long one wait for the hello lasts; the connection is kept across
// them, so a slow handset costs only its own delay.
constexpr uint32_t kHelloWaitMs = 1000;

// Connects and waits for the handset's hello, however late it comes: a
// connection that has not said hello is kept, its read pending, until the
// hello comes, the pipe breaks or the worker stops; silence is never taken
// as a handset. The announced lengths, or nothing (and the connection
// closed) for no handset, a bad hello, a broken pipe or a stop.
std::optional<Lengths> AwaitHello(Connection& connection, HostSession& session);

// The pipe name the library looks for, from the environment's value: the
// default when empty or too long, the value itself when it is a pipe path,
// else the pipe of that name.
constexpr size_t kMaxPipeName = 200;
std::string PipeName(const std::string& configured);

}  // namespace usbfone::pipe
