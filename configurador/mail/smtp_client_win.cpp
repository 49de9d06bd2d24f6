/*
 * Runs the portable SMTP session over Winsock. Client owns Winsock's startup, the socket and the
 * current Transport. Connect opens a non-blocking IPv4 connection, starts the transport and takes
 * the greeting. Send replays that greeting into a new Session and trades commands and replies
 * until the session ends, and Disconnect sends QUIT and closes. Every wait goes through WaitFor
 * with the client's timeout, and every connection failure travels as ClientError.
 */
#include "configurador/mail/smtp_client_win.h"

#include <ws2tcpip.h>

#include <memory>
#include <utility>

namespace smtp {

// If the system has no text for the code, the result is just "Socket Error # N". The system text's
// trailing line end is trimmed.
std::string SocketErrorText(int code) {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string message = "Socket Error # " + std::to_string(code);
  std::string system(text);
  while (!system.empty() && (system.back() == '\n' || system.back() == '\r')) system.pop_back();
  if (!system.empty()) message.append("\r\n").append(system);
  return message;
}

// Waits until the socket can be read (or, for a connect, written).
bool WaitFor(SOCKET socket, bool writable, unsigned timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval timeout{static_cast<long>(timeout_ms / 1000),
                  static_cast<long>(timeout_ms % 1000) * 1000};
  // The exception set is where Winsock reports a failed non-blocking connect, so such a failure
  // ends the wait early. A timeout and a select error both return false.
  const int ready = select(0, writable ? nullptr : &set, writable ? &set : nullptr,
                           &failed, &timeout);
  return ready > 0;
}

namespace {

class Plain final : public Transport {
 public:
  void Start(SOCKET socket, const std::string&, unsigned) override { socket_ = socket; }

  size_t Read(char* buffer, size_t size, unsigned timeout_ms) override {
    if (!WaitFor(socket_, false, timeout_ms)) throw ClientError(kReadTimedOut);
    const int got = recv(socket_, buffer, static_cast<int>(size), 0);
    // A count of zero means the server closed its side.
    if (got == 0) throw ClientError(kConnectionClosed);
    if (got < 0) throw ClientError(SocketErrorText(WSAGetLastError()));
    return static_cast<size_t>(got);
  }

  void Write(const std::string& bytes, unsigned timeout_ms) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int chunk = send(socket_, bytes.data() + sent,
                             static_cast<int>(bytes.size() - sent), 0);
      if (chunk > 0) {
        sent += static_cast<size_t>(chunk);
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!WaitFor(socket_, true, timeout_ms)) throw ClientError(kReadTimedOut);
      } else {
        throw ClientError(SocketErrorText(WSAGetLastError()));
      }
    }
  }

  // The socket is only forgotten here; closing it is left to Client's Socket.
  void Stop() override { socket_ = INVALID_SOCKET; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

std::unique_ptr<Transport> PlainTransport() { return std::make_unique<Plain>(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Closes the socket it held before taking the other's. Self-assignment is skipped so the socket
  // is not closed under itself.
  if (this != &other) {
    Close();
    socket_ = std::exchange(other.socket_, INVALID_SOCKET);
  }
  return *this;
}

void Socket::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

Client::Client(unsigned timeout_ms)
    : timeout_ms_(timeout_ms), transport_(PlainTransport()) {
  WSADATA data;
  // Only a successful startup is remembered, so WSACleanup runs only to pair it.
  winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Client::~Client() {
  Drop();
  if (winsock_) WSACleanup();
}

void Client::Attach(std::unique_ptr<Transport> transport) {
  // The old transport is stopped while it still carries the connection, before it is replaced.
  Drop();
  transport_ = std::move(transport);
}

void Client::Drop() {
  if (socket_) transport_->Stop();
  socket_.Close();
}

void Client::Connect(const std::string& host, int port) {
  if (socket_) throw ClientError(kAlreadyConnected);
  addrinfo hints{};
  // Only IPv4 is requested, and only the first address found is tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
    throw ClientError(SocketErrorText(WSAGetLastError() ? WSAGetLastError() : code));
  }
  // The address list is freed on every exit, including the throws below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  // The socket is held locally until it moves into socket_, so a throw before then closes it.
  Socket socket(::socket(found->ai_family, found->ai_socktype, found->ai_protocol));
  if (!socket) throw ClientError(SocketErrorText(WSAGetLastError()));
  u_long nonblocking = 1;
  ioctlsocket(socket.get(), FIONBIO, &nonblocking);
  // A non-blocking connect normally reports WSAEWOULDBLOCK and completes in the background; only
  // other errors fail at once.
  if (connect(socket.get(), found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    throw ClientError(SocketErrorText(WSAGetLastError()));
  }
  // SO_ERROR is read after both outcomes, because a connect that ends with the socket in the
  // exception set still counts as ready.
  if (!WaitFor(socket.get(), true, timeout_ms_)) {
    int code = 0;
    int size = sizeof code;
    getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size);
    throw ClientError(code ? SocketErrorText(code) : kConnectTimedOut);
  }
  int code = 0;
  int size = sizeof code;
  getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size);
  if (code != 0) throw ClientError(SocketErrorText(code));

  socket_ = std::move(socket);
  // A fresh parser keeps bytes left from an earlier connection from being read as this server's
  // replies.
  parser_ = ReplyParser();
  // socket_ is open from here, so a failed handshake or greeting must Drop it; otherwise the next
  // Connect would throw kAlreadyConnected.
  try {
    transport_->Start(socket_.get(), host, timeout_ms_);
    greeting_ = Receive();
  } catch (...) {
    Drop();
    throw;
  }
  // The greeting is kept because Send's new Session starts by waiting for it.
  if (greeting_.code != 220) {
    Drop();
    throw ClientError(greeting_.lines.empty() ? std::to_string(greeting_.code)
                                              : greeting_.lines.back());
  }
}

Reply Client::Receive() {
  for (;;) {
    // Replies already parsed are handed out first, since one read may carry several.
    if (auto reply = parser_.Next()) return std::move(*reply);
    char buffer[4096];
    const size_t got = transport_->Read(buffer, sizeof buffer, timeout_ms_);
    if (!parser_.Feed(std::string_view(buffer, got))) throw ClientError(parser_.error());
  }
}

void Client::Transmit(const std::string& bytes) { transport_->Write(bytes, timeout_ms_); }

bool Client::Send(const Envelope& envelope) {
  error_.clear();
  if (!socket_) {
    error_ = "Not connected.";
    return false;
  }
  Session session(envelope);
  try {
    std::string next = session.OnReply(greeting_);
    while (!next.empty()) {
      Transmit(next);
      next = session.OnReply(Receive());
    }
  } catch (const ClientError& failure) {
    error_ = failure.what();
    return false;
  }
  // The loop ends on kSent or kFailed; only kFailed copies the refusing reply into error_.
  if (session.state() != State::kSent) {
    error_ = session.error();
    return false;
  }
  return true;
}

void Client::Disconnect() {
  if (!socket_) return;
  try {
    Transmit(kQuit);
    Receive();  // the server's goodbye, if it says one in time
  } catch (const ClientError&) {
    // Closing anyway: nothing more is expected of this connection.
  }
  // The connection is dropped whether or not QUIT got through.
  Drop();
}

}  // namespace smtp
