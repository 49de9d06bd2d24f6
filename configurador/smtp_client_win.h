// The SMTP client of the test e-mail over Winsock: a TCP connection whose
// every wait is bounded, fed to the portable session.
#pragma once

#include <winsock2.h>

#include <stdexcept>
#include <string>

#include "configurador/smtp.h"

namespace smtp {

// A failure to connect, with the text the user is shown.
class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kAlreadyConnected[] = "Already connected.";
inline constexpr char kReadTimedOut[] = "Read timed out.";
inline constexpr char kConnectTimedOut[] = "Connect timed out.";
inline constexpr char kConnectionClosed[] = "Connection Closed Gracefully.";

// A socket of our own; closed when it goes away.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET socket) : socket_(socket) {}
  Socket(Socket&& other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }
  SOCKET get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }
  void Close();

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

class Client {
 public:
  // Every wait (connect, each reply) ends after timeout_ms.
  explicit Client(unsigned timeout_ms = 60000);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Connects and takes the server's greeting. Throws ClientError, with
  // kAlreadyConnected while a connection is open.
  void Connect(const std::string& host, int port);
  // Sends one message over the open connection. False when the server
  // refused a step or the connection failed; error() then says why. The
  // connection stays as it is either way.
  bool Send(const Envelope& envelope);
  // QUIT when connected, then close.
  void Disconnect();

  bool connected() const { return static_cast<bool>(socket_); }
  const std::string& error() const { return error_; }

 private:
  Reply Receive();  // throws ClientError
  void Transmit(const std::string& bytes);  // throws ClientError

  unsigned timeout_ms_;
  bool winsock_ = false;
  Socket socket_;
  ReplyParser parser_;
  Reply greeting_;
  std::string error_;
};

}  // namespace smtp
