// The SMTP client of the test e-mail over Winsock: a TCP connection whose
// every wait is bounded, carried by a plain or a TLS transport and fed to the
// portable session.
#pragma once

#include <winsock2.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "configurador/mail/smtp.h"

namespace smtp {

// A failure of the connection, with the text the user is shown.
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

// "Socket Error # N" and the system's text for it.
std::string SocketErrorText(int code);
// Waits until the socket can be read (or written); false after timeout_ms.
bool WaitFor(SOCKET socket, bool writable, unsigned timeout_ms);

// How bytes travel over a connected, non-blocking socket. Every call either
// makes progress within timeout_ms or throws ClientError.
class Transport {
 public:
  virtual ~Transport() = default;
  // The TCP connection stands; a secure transport shakes hands here, before
  // the server's greeting.
  virtual void Start(SOCKET socket, const std::string& host, unsigned timeout_ms) = 0;
  // Some bytes (at least one) into buffer; returns their count.
  virtual size_t Read(char* buffer, size_t size, unsigned timeout_ms) = 0;
  virtual void Write(const std::string& bytes, unsigned timeout_ms) = 0;
  // The connection is about to close.
  virtual void Stop() = 0;
};

std::unique_ptr<Transport> PlainTransport();

class Client {
 public:
  // Every wait (connect, each reply) ends after timeout_ms.
  explicit Client(unsigned timeout_ms = 60000);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Carries the connection over this transport from now on; an open
  // connection over the previous one is dropped.
  void Attach(std::unique_ptr<Transport> transport);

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
  Reply Receive();                          // throws ClientError
  void Transmit(const std::string& bytes);  // throws ClientError
  void Drop();

  unsigned timeout_ms_;
  bool winsock_ = false;
  std::unique_ptr<Transport> transport_;
  Socket socket_;
  ReplyParser parser_;
  Reply greeting_;
  std::string error_;
};

}  // namespace smtp
