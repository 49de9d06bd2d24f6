// The SMTP exchange of the test message, without any socket: replies are
// parsed from the bytes the transport receives, and one small state machine
// turns each reply into the next command. The Winsock/TLS layer only feeds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smtp {

// A reply line longer than this (without its line end) is an error, never
// split into pieces.
inline constexpr size_t kMaxLineLength = 16384;
inline constexpr char kLineTooLong[] = "Max line length exceeded.";
inline constexpr char kBadReply[] = "Invalid reply from the server.";

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text after "NNN-" / "NNN "
};

// Collects received bytes into whole replies ("250-a", "250-b", "250 c" is
// one reply with three lines). Lines end with CRLF; a bare LF is accepted.
class ReplyParser {
 public:
  // Adds bytes; returns false (and sets error()) when they break the
  // protocol. After an error the parser takes nothing more.
  bool Feed(std::string_view bytes);
  // The next complete reply, in order of arrival.
  std::optional<Reply> Next();
  const std::string& error() const { return error_; }

 private:
  bool TakeLine(std::string_view line);

  std::string pending_;  // bytes of a line not yet ended
  Reply building_;
  bool building_started_ = false;
  std::vector<Reply> ready_;
  size_t next_ready_ = 0;
  std::string error_;
};

// Whether an EHLO reply announces the LOGIN mechanism ("AUTH LOGIN PLAIN",
// "AUTH=LOGIN", any letter case).
bool AnnouncesLogin(const Reply& ehlo);

std::string Base64(std::string_view bytes);

// Message data as sent after DATA: lines starting with "." get one more, the
// text ends with CRLF, and the closing "." line follows.
std::string DataBlock(std::string_view message);

// What one sending needs. Texts are bytes as they go on the wire.
struct Envelope {
  std::string local_host;
  std::string user;
  std::string password;
  std::string sender;                   // for MAIL FROM
  std::vector<std::string> recipients;  // one RCPT TO each
  std::string message;                  // headers, blank line, body
};

enum class State {
  kGreeting,   // waiting for 220
  kEhlo,       // EHLO sent
  kHelo,       // HELO sent after EHLO was refused
  kAuth,       // AUTH LOGIN sent
  kAuthUser,   // user name sent
  kAuthPass,   // password sent
  kReset,      // RSET sent
  kMailFrom,   // MAIL FROM sent
  kRecipient,  // a RCPT TO sent (recipient_ says which)
  kData,       // DATA sent
  kMessage,    // message and "." sent
  kSent,       // the server took the message
  kFailed,     // a step was refused; error() tells which reply
};

const char* StateName(State state);

// One sending, from the greeting to the server's acceptance of the message.
class Session {
 public:
  explicit Session(Envelope envelope);
  // Takes the server's reply to the last step; returns the bytes to send
  // next (empty when the session is over: see state()).
  std::string OnReply(const Reply& reply);
  State state() const { return state_; }
  // For kFailed: the refusing reply, as "code text".
  const std::string& error() const { return error_; }

 private:
  std::string MoveTo(State next, std::string command);
  std::string Fail(const Reply& reply);
  std::string AfterHello(bool login_announced);

  Envelope envelope_;
  State state_ = State::kGreeting;
  size_t recipient_ = 0;
  std::string error_;
};

// Closing an open connection.
inline constexpr char kQuit[] = "QUIT\r\n";

}  // namespace smtp
