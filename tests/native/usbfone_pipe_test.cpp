// The virtual handset's pipe messages: what the library accepts from the
// handset (a hello, then input reports of the announced length) and what
// makes it give the connection up, also when the bytes come in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usbfone/device_worker.h"
#include "usbfone/events.h"
#include "usbfone/handset_pipe.h"

namespace usbfone::pipe {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order into one byte vector.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Feeds the stream in pieces of `piece` bytes and takes every message as it
// becomes whole; the statuses in order, and the bodies.
struct Outcome {
  // Stops at the first Bad, so a refusal is always the last status.
  std::vector<ReadStatus> statuses;  // NeedMore left out
  std::vector<Bytes> bodies;
};

// Appends at most `piece` bytes at a time, the last piece possibly shorter, and after each append
// drains Next until NeedMore. bodies[i] is the body of the i-th Message, the hello's included.
Outcome Feed(const Bytes& stream, size_t piece) {
  HostSession session;
  Outcome outcome;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const size_t size = std::min(piece, stream.size() - at);
    session.Append(std::span(stream).subspan(at, size));
    Bytes body;
    for (ReadStatus status; (status = session.Next(body)) != ReadStatus::NeedMore;) {
      outcome.statuses.push_back(status);
      if (status == ReadStatus::Bad) return outcome;
      outcome.bodies.push_back(body);
    }
  }
  return outcome;
}

// A message is a kind letter, a 16-bit little-endian length and the body. A hello's body holds the
// two lengths, each as 16 bits: {9, 10} gives 4, 0, 9, 0, 10, 0. A 256-byte body has length bytes
// 0, 1 and 3 + 256 = 259 bytes in all.
TEST(HandsetPipe, HelloAndReportsEncodeAsKindLengthAndBody) {
  EXPECT_EQ(EncodeHello({9, 10}), (Bytes{'H', 4, 0, 9, 0, 10, 0}));
  EXPECT_EQ(EncodeMessage(Kind::Input, Bytes{0, 0, 0xA3}), (Bytes{'I', 3, 0, 0, 0, 0xA3}));
  const Bytes big(256, 7);
  const Bytes encoded = EncodeMessage(Kind::Feature, big);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 3), (Bytes{'F', 0, 1}));
  EXPECT_EQ(encoded.size(), 259u);
}

// The cases accept an input length of 1 to 256 and a feature length of 3 to 256. ValidLengths,
// DecodeHello (given only the body after kHeaderSize) and a session fed byte by byte must all
// agree.
TEST(HandsetPipe, HelloLengthsOutsideWhatAHandsetHasAreRefused) {
  struct Case {
    Lengths lengths;
    bool valid;
  };
  const Case cases[] = {
      {{9, 9}, true},       {{1, 3}, true},     {{256, 256}, true}, {{0, 9}, false},
      {{9, 2}, false},      {{9, 0}, false},    {{257, 9}, false},  {{9, 257}, false},
      {{0xFFFF, 0xFFFF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lengths.input) + "/" + std::to_string(c.lengths.feature));
    EXPECT_EQ(ValidLengths(c.lengths), c.valid);
    const Bytes hello = EncodeHello(c.lengths);
    const std::optional<Lengths> decoded = DecodeHello(std::span(hello).subspan(kHeaderSize));
    EXPECT_EQ(decoded.has_value(), c.valid);
    if (decoded) EXPECT_EQ(*decoded, c.lengths);
    const Outcome outcome = Feed(hello, 1);
    EXPECT_EQ(outcome.statuses,
              std::vector<ReadStatus>{c.valid ? ReadStatus::Message : ReadStatus::Bad});
  }
}

// After a hello announcing 9, each input report must carry exactly 9 bytes. bodies[0] is the
// hello, and the reports come out whole whether fed 1, 2, 5, 12 or all bytes at a time.
TEST(HandsetPipe, ReportsAfterTheHelloArriveWholeInAnyPieces) {
  const Bytes report1 = {0, 0, 0xA3, 1, 1, 0, 0, 0, 0};
  const Bytes report2 = {0, 0, 0xA3, 0, 0, 0, 0, 0, 9};
  const Bytes stream = Concat({EncodeHello({9, 10}), EncodeMessage(Kind::Input, report1),
                               EncodeMessage(Kind::Input, report2)});
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{12}, stream.size()}) {
    SCOPED_TRACE(piece);
    const Outcome outcome = Feed(stream, piece);
    ASSERT_EQ(outcome.statuses, std::vector<ReadStatus>(3, ReadStatus::Message));
    EXPECT_EQ(outcome.bodies[1], report1);
    EXPECT_EQ(outcome.bodies[2], report2);
  }
}

// The session refuses a wrong kind, a second hello, a report of the wrong length or a hello with
// bad lengths. The huge length is refused on its 3-byte header alone, without waiting for a body.
TEST(HandsetPipe, AnythingButTheExpectedMessageGivesTheConnectionUp) {
  const Bytes hello = EncodeHello({9, 9});
  const Bytes good(9, 1);
  struct Case {
    const char* name;
    Bytes stream;
    size_t messages;  // whole messages before the refusal
  };
  const Case cases[] = {
      {"a report before the hello", EncodeMessage(Kind::Input, good), 0},
      {"a short hello", EncodeMessage(Kind::Hello, Bytes{9, 0, 9}), 0},
      {"a short report", Concat({hello, EncodeMessage(Kind::Input, Bytes(8, 1))}), 1},
      {"an over-long report", Concat({hello, EncodeMessage(Kind::Input, Bytes(10, 1))}), 1},
      {"a huge length", Concat({hello, Bytes{'I', 0xFF, 0xFF}}), 1},
      {"a second hello", Concat({hello, hello}), 1},
      {"a feature report from the handset",
       Concat({hello, EncodeMessage(Kind::Input, good), EncodeMessage(Kind::Feature, good)}), 2},
      {"garbage", Bytes{0x00, 0x13, 0x37, 0x42}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{1}, size_t{4}, c.stream.size()}) {
      const Outcome outcome = Feed(c.stream, piece);
      ASSERT_EQ(outcome.statuses.size(), c.messages + 1);
      EXPECT_EQ(outcome.statuses.back(), ReadStatus::Bad);
    }
    // Refused stays refused, whatever follows.
    HostSession session;
    session.Append(c.stream);
    Bytes body;
    while (session.Next(body) == ReadStatus::Message) {
    }
    session.Append(Concat({hello, EncodeMessage(Kind::Input, good)}));
    EXPECT_EQ(session.Next(body), ReadStatus::Bad);
  }
}

TEST(HandsetPipe, AStreamCutMidReportWaitsForTheRest) {
  const Bytes stream = Concat({EncodeHello({9, 9}), EncodeMessage(Kind::Input, Bytes(9, 3))});
  HostSession session;
  // All but the last byte: the hello is complete, but the report is not.
  session.Append(std::span(stream).first(stream.size() - 1));
  Bytes body;
  EXPECT_EQ(session.Next(body), ReadStatus::Message);
  // A partial report leaves NeedMore on every call until the rest arrives, and nothing of it is
  // lost.
  EXPECT_EQ(session.Next(body), ReadStatus::NeedMore);
  EXPECT_EQ(session.Next(body), ReadStatus::NeedMore);
  session.Append(std::span(stream).last(1));
  EXPECT_EQ(session.Next(body), ReadStatus::Message);
  EXPECT_EQ(body, Bytes(9, 3));
  EXPECT_EQ(session.Next(body), ReadStatus::NeedMore);
}

// The handset side reads with a MessageReader told which kind and length to expect. Two messages
// in one append both come out, and nothing stays buffered.
TEST(HandsetPipe, TheHandsetReadsFeatureReportsOfItsLength) {
  MessageReader reader;
  reader.Expect(Kind::Feature, 9);
  const Bytes report = {1, 6, 0x6E, 0, 0, 0, 0, 1, 0x91};
  const Bytes message = EncodeMessage(Kind::Feature, report);
  reader.Append(Concat({message, message}));
  Bytes body;
  EXPECT_EQ(reader.Next(body), ReadStatus::Message);
  EXPECT_EQ(body, report);
  EXPECT_EQ(reader.Next(body), ReadStatus::Message);
  EXPECT_EQ(reader.Next(body), ReadStatus::NeedMore);
  EXPECT_EQ(reader.buffered(), 0u);
}

// An empty or over-long name falls back to kDefaultPipeName. A full pipe path is kept as given, in
// any case, and a bare name gets the pipe prefix.
TEST(HandsetPipe, PipeNameFromTheEnvironment) {
  EXPECT_EQ(PipeName(""), kDefaultPipeName);
  EXPECT_EQ(PipeName("\\\\.\\pipe\\other"), "\\\\.\\pipe\\other");
  EXPECT_EQ(PipeName("\\\\.\\PIPE\\Other"), "\\\\.\\PIPE\\Other");
  EXPECT_EQ(PipeName("mine"), "\\\\.\\pipe\\mine");
  EXPECT_EQ(PipeName(std::string(300, 'x')), kDefaultPipeName);
}

// ---- the wait for the hello, through the library's device worker ---------

// A pipe on a simulated clock: the handset answers its hello after `silent`
// read time-outs, or the pipe breaks after them, and every call is counted.
class ScriptedConnection : public Connection {
 public:
  // What the connection does once its silent read time-outs are used up.
  enum class Then { Hello, Break, Stop };
  ScriptedConnection(int silent, Then then, WorkerFlags& flags)
      : silent_(silent), then_(then), flags_(flags) {}

  // Resets the silence count, so every connection is silent again; hence timeouts equals silent
  // times connects.
  bool Connect() override {
    ++connects;
    connected = true;
    silences = 0;
    return true;
  }
  // Returns 0 on a time-out, after advancing the simulated clock by its length, the hello's byte
  // count once it is appended, or -1 for a broken pipe. Stop clears the run flag before reporting
  // the break, so the worker sees a stop and not a lost handset.
  int ReadInto(HostSession& session, uint32_t timeoutMs) override {
    EXPECT_TRUE(connected) << "read on a closed connection";
    if (silences < silent_) {
      ++silences;
      ++timeouts;
      now += timeoutMs;
      return 0;
    }
    switch (then_) {
      case Then::Hello: {
        const Bytes hello = EncodeHello({9, 9});
        session.Append(hello);
        return static_cast<int>(hello.size());
      }
      case Then::Break: return -1;
      case Then::Stop: flags_.run = 0; return -1;
    }
    return -1;
  }
  void Disconnect() override {
    ++disconnects;
    connected = false;
  }

  int connects = 0, disconnects = 0, timeouts = 0;
  bool connected = false;
  uint32_t now = 0;

 private:
  int silent_;
  int silences = 0;
  Then then_;
  WorkerFlags& flags_;
};

// The device worker with the pipe backend's open: what the host hears.
class PipeWorkerPort : public WorkerPort {
 public:
  PipeWorkerPort(ScriptedConnection& connection, WorkerFlags& flags, uint32_t stopAt)
      : connection_(connection), flags_(flags), stop_at_(stopAt) {}
  // Shares the connection's clock with the reads and clears the run flag once stop_at_ is reached,
  // so the worker loop ends.
  void Sleep(uint32_t ms) override {
    connection_.now += ms;
    if (connection_.now >= stop_at_) flags_.run = 0;
  }
  bool CreateDevice() override { return true; }
  int32_t FindAndOpen(DeviceIds) override {
    // Opening succeeds only when AwaitHello takes a hello on the connection.
    return AwaitHello(connection_, session_) ? 0 : -1;
  }
  ReportLengths Lengths() override {
    // Dereferences the session's lengths, so this is only called after a hello was taken.
    return {session_.lengths()->input, 0, session_.lengths()->feature};
  }
  // No report ever arrives, but each read uses up its time-out on the clock, which moves the
  // worker towards the stop.
  int32_t ReadReport(std::span<uint8_t>, uint32_t timeoutMs) override {
    Sleep(timeoutMs);
    return 0;
  }
  void PublishLengths(const ReportLengths&) override {}
  void CloseDevice() override {
    // Disconnects only an open connection, so a connection already closed is not closed a second
    // time.
    if (connection_.connected) connection_.Disconnect();
  }
  void WithdrawDevice() override {}
  void DestroyDevice() override {}
  // Only status events are recorded, and any status other than ready or lost is written as
  // "fatal".
  void SendEvent(std::span<const uint8_t> event) override {
    if (ReadU32(event) != kEventStatus) return;
    const uint32_t code = ReadU32(event.subspan(4));
    heard.push_back(code == StatusDeviceReady  ? "ready"
                    : code == StatusDeviceLost ? "lost"
                                               : "fatal");
  }
  std::vector<std::string> heard;

 private:
  ScriptedConnection& connection_;
  HostSession session_;
  WorkerFlags& flags_;
  uint32_t stop_at_;
};

// A hello after any number of time-outs is taken on the first connection, giving "ready" and then
// "lost" at the stop. A break before any hello gives only "lost" and a second connect. A stop
// during the silence gives "lost" on one connect.
TEST(HandsetPipe, ALateHelloIsTakenOnTheSameConnection) {
  using Then = ScriptedConnection::Then;
  struct Case {
    const char* name;
    int silent;  // read time-outs before the hello (or the break, or the stop)
    Then then;
    std::vector<std::string> heard;
    int connects;
  };
  const Case cases[] = {
      {"hello at once", 0, Then::Hello, {"ready", "lost"}, 1},
      {"hello after one time-out", 1, Then::Hello, {"ready", "lost"}, 1},
      {"hello after six time-outs", 6, Then::Hello, {"ready", "lost"}, 1},
      // Silence is never a handset: a pipe that breaks before its hello is
      // not taken, and the next candidate connects anew.
      {"silence, then a broken pipe", 4, Then::Break, {"lost"}, 2},
      {"silence until the stop", 9, Then::Stop, {"lost"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFlags flags;
    ScriptedConnection connection(c.silent, c.then, flags);
    // Stopped 12 s after the start: the first scan is over by then.
    PipeWorkerPort port(connection, flags, 12000);
    RunDeviceWorker(flags, {}, port);
    EXPECT_EQ(port.heard, c.heard);
    EXPECT_EQ(connection.connects, c.connects);
    // Each connection is silent for the same number of reads, because Connect resets the count.
    EXPECT_EQ(connection.timeouts, c.silent * c.connects);
    // Whichever way the worker ends, it must close the connection it opened.
    EXPECT_FALSE(connection.connected) << "the connection was left open";
  }
}

}  // namespace
}  // namespace usbfone::pipe
