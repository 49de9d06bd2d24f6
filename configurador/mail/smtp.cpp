/*
 * Turns the bytes an SMTP server sends into replies and each reply into the next command, with no
 * socket involved. ReplyParser keeps an unfinished line between Feed calls and queues whole
 * replies for Next. Session starts waiting for the greeting, and each OnReply returns the bytes to
 * send until it returns an empty string. The caller then reads state() and error() to learn the
 * outcome. AnnouncesLogin decides whether Session authenticates after EHLO, Base64 encodes the
 * LOGIN user and password, and DataBlock frames the message body.
 */
#include "configurador/mail/smtp.h"

#include <cctype>
#include <utility>

namespace smtp {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A step passes only on the exact code it expects, so a 251 passes only where the caller also
// tests for it, as the RCPT step does.
bool Positive(const Reply& reply, int wanted) { return reply.code == wanted; }

}  // namespace

bool ReplyParser::Feed(std::string_view bytes) {
  // Once an error is set, every later call refuses at once, so a broken stream yields no further
  // replies.
  if (!error_.empty()) return false;
  pending_.append(bytes);
  size_t start = 0;
  // Each complete line goes to TakeLine without its CR, and start marks the first byte not yet
  // taken. For "220 hi\r\n250", "220 hi" is taken and "250" waits in pending_.
  for (;;) {
    const size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    size_t length = end - start;
    if (length > 0 && pending_[start + length - 1] == '\r') --length;
    if (!TakeLine(std::string_view(pending_).substr(start, length))) {
      pending_.clear();
      return false;
    }
    start = end + 1;
  }
  pending_.erase(0, start);
  // An unfinished line may grow past the limit before its end arrives.
  if (pending_.size() > kMaxLineLength + 1) {
    // The +1 leaves room for a CR whose LF has not arrived yet: a line of 16384 bytes plus its CR
    // is 16385 bytes and is still allowed.
    error_ = kLineTooLong;
    pending_.clear();
    return false;
  }
  return true;
}

bool ReplyParser::TakeLine(std::string_view line) {
  if (line.size() > kMaxLineLength) {
    error_ = kLineTooLong;
    return false;
  }
  // A line needs three digits and, when longer, a '-' (more lines follow) or a ' ' (last line) as
  // its fourth byte. A bare "250" counts as a last line with empty text.
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) ||
      !IsDigit(line[2]) || (line.size() > 3 && line[3] != '-' && line[3] != ' ')) {
    error_ = kBadReply;
    return false;
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (building_started_ && code != building_.code) {
    error_ = kBadReply;
    return false;
  }
  building_.code = code;
  building_started_ = true;
  building_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  const bool last = line.size() == 3 || line[3] == ' ';
  if (last) {
    ready_.push_back(std::move(building_));
    building_ = Reply();
    building_started_ = false;
  }
  return true;
}

std::optional<Reply> ReplyParser::Next() {
  // Once every queued reply has been handed out, the vector is emptied and the index reset, so
  // ready_ does not grow over a long exchange.
  if (next_ready_ == ready_.size()) {
    ready_.clear();
    next_ready_ = 0;
    return std::nullopt;
  }
  return std::move(ready_[next_ready_++]);
}

bool AnnouncesLogin(const Reply& ehlo) {
  for (const std::string& line : ehlo.lines) {
    const std::string upper = Upper(line);
    // Only lines starting "AUTH " or "AUTH=" are searched, after upper-casing, and their words are
    // split on single spaces. "AUTH PLAIN LOGIN" yields PLAIN and then LOGIN, while "AUTHX LOGIN"
    // is skipped.
    if (upper.rfind("AUTH", 0) != 0 || upper.size() < 5 ||
        (upper[4] != ' ' && upper[4] != '=')) {
      continue;
    }
    size_t pos = 5;
    while (pos < upper.size()) {
      const size_t end = upper.find(' ', pos);
      const std::string_view word =
          std::string_view(upper).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (word == "LOGIN") return true;
      if (end == std::string::npos) break;
      pos = end + 1;
    }
  }
  return false;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A tail of one or two bytes is padded with '='. For example, "Ma" gives "TWE=" and "M" gives
  // "TQ==".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string DataBlock(std::string_view message) {
  std::string data;
  data.reserve(message.size() + 8);
  bool line_start = true;
  for (char c : message) {
    // A '.' at the start or right after LF is doubled so the server does not take it for the end
    // mark. For example, ".x\n.y" becomes "..x\n..y".
    if (line_start && c == '.') data += '.';
    data += c;
    line_start = c == '\n';
  }
  // An empty message becomes just ".\r\n", and "a" becomes "a\r\n.\r\n".
  if (!data.empty() && data.back() != '\n') data += "\r\n";
  data += ".\r\n";
  return data;
}

const char* StateName(State state) {
  switch (state) {
    case State::kGreeting: return "greeting";
    case State::kEhlo: return "ehlo";
    case State::kHelo: return "helo";
    case State::kAuth: return "auth";
    case State::kAuthUser: return "auth-user";
    case State::kAuthPass: return "auth-pass";
    case State::kReset: return "reset";
    case State::kMailFrom: return "mail-from";
    case State::kRecipient: return "recipient";
    case State::kData: return "data";
    case State::kMessage: return "message";
    case State::kSent: return "sent";
    case State::kFailed: return "failed";
  }
  return "?";
}

Session::Session(Envelope envelope) : envelope_(std::move(envelope)) {}

std::string Session::MoveTo(State next, std::string command) {
  state_ = next;
  return command;
}

// For example, a 535 reply whose last line is "auth failed" gives "535 auth failed". The empty
// return ends the caller's send loop.
std::string Session::Fail(const Reply& reply) {
  state_ = State::kFailed;
  error_ = std::to_string(reply.code);
  if (!reply.lines.empty()) error_ += " " + reply.lines.back();
  return std::string();
}

std::string Session::AfterHello(bool login_announced) {
  if (login_announced) return MoveTo(State::kAuth, "AUTH LOGIN\r\n");
  return MoveTo(State::kReset, "RSET\r\n");
}

std::string Session::OnReply(const Reply& reply) {
  switch (state_) {
    case State::kGreeting:
      if (!Positive(reply, 220)) return Fail(reply);
      return MoveTo(State::kEhlo, "EHLO " + envelope_.local_host + "\r\n");
    case State::kEhlo:
      // A refused EHLO is not a failure. The session retries with HELO and then never
      // authenticates.
      if (!Positive(reply, 250)) {
        return MoveTo(State::kHelo, "HELO " + envelope_.local_host + "\r\n");
      }
      return AfterHello(AnnouncesLogin(reply));
    case State::kHelo:
      if (!Positive(reply, 250)) return Fail(reply);
      return AfterHello(false);
    case State::kAuth:
      if (!Positive(reply, 334)) return Fail(reply);
      return MoveTo(State::kAuthUser, Base64(envelope_.user) + "\r\n");
    case State::kAuthUser:
      if (!Positive(reply, 334)) return Fail(reply);
      return MoveTo(State::kAuthPass, Base64(envelope_.password) + "\r\n");
    case State::kAuthPass:
      if (!Positive(reply, 235)) return Fail(reply);
      return MoveTo(State::kReset, "RSET\r\n");
    case State::kReset:
      if (!Positive(reply, 250)) return Fail(reply);
      return MoveTo(State::kMailFrom, "MAIL FROM:<" + envelope_.sender + ">\r\n");
    case State::kMailFrom:
    case State::kRecipient:
      if (state_ == State::kMailFrom ? !Positive(reply, 250)
                                     : !(Positive(reply, 250) || Positive(reply, 251))) {
        return Fail(reply);
      }
      // recipient_ advances only after an accepted RCPT. With two recipients: MAIL FROM's 250
      // sends RCPT #0, its 250 sends RCPT #1, and that RCPT's 250 or 251 sends DATA. With no
      // recipients, MAIL FROM goes straight to DATA.
      if (state_ == State::kRecipient) ++recipient_;
      if (recipient_ < envelope_.recipients.size()) {
        return MoveTo(State::kRecipient,
                      "RCPT TO:<" + envelope_.recipients[recipient_] + ">\r\n");
      }
      return MoveTo(State::kData, "DATA\r\n");
    case State::kData:
      if (!Positive(reply, 354)) return Fail(reply);
      return MoveTo(State::kMessage, DataBlock(envelope_.message));
    case State::kMessage:
      if (!Positive(reply, 250)) return Fail(reply);
      // Success also returns empty, so the caller tells it from failure only by state().
      state_ = State::kSent;
      return std::string();
    case State::kSent:
    case State::kFailed:
      break;
  }
  return std::string();
}

}  // namespace smtp
