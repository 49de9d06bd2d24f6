#include "configurador/mail/tls_win.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

namespace smtp {

namespace {

// The few OpenSSL entry points the transport uses, taken by name so that the
// program runs (and sends plain mail) without the libraries.
struct OpenSsl {
  using Ctx = void;
  using Ssl = void;
  int (*init_ssl)(uint64_t, const void*);
  const void* (*tls_client_method)();
  Ctx* (*ctx_new)(const void*);
  void (*ctx_free)(Ctx*);
  long (*ctx_ctrl)(Ctx*, int, long, void*);
  void (*ctx_set_verify)(Ctx*, int, void*);
  Ssl* (*ssl_new)(Ctx*);
  void (*ssl_free)(Ssl*);
  int (*set_fd)(Ssl*, int);
  long (*ssl_ctrl)(Ssl*, int, long, void*);
  int (*connect)(Ssl*);
  int (*read)(Ssl*, void*, int);
  int (*write)(Ssl*, const void*, int);
  int (*get_error)(const Ssl*, int);
  int (*shutdown)(Ssl*);
  unsigned long (*err_get_error)();
  void (*err_error_string_n)(unsigned long, char*, size_t);
};

constexpr int kCtrlSetMinProtoVersion = 123;
constexpr long kTls12 = 0x0303;
constexpr int kCtrlSetTlsextHostname = 55;
constexpr int kVerifyNone = 0;
constexpr int kErrorWantRead = 2;
constexpr int kErrorWantWrite = 3;
constexpr int kErrorZeroReturn = 6;

template <typename F>
bool Take(HMODULE module, const char* name, F* function) {
  *function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

// Loads the libraries and keeps them once they are complete: OpenSSL is not
// made to be unloaded. A failed attempt frees what it took and is tried
// again next time (the files may have been put in place meanwhile).
const OpenSsl* LoadOpenSsl(const std::string& folder) {
  static std::mutex mutex;
  static OpenSsl api;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded) return &api;
  // Full paths: never a copy found elsewhere on the search path; the
  // altered search path lets libssl find libcrypto beside it.
  HMODULE crypto = LoadLibraryExA((folder + kLibCrypto).c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  HMODULE ssl = crypto ? LoadLibraryExA((folder + kLibSsl).c_str(), nullptr,
                                        LOAD_WITH_ALTERED_SEARCH_PATH)
                       : nullptr;
  loaded = ssl && Take(ssl, "OPENSSL_init_ssl", &api.init_ssl) &&
           Take(ssl, "TLS_client_method", &api.tls_client_method) &&
           Take(ssl, "SSL_CTX_new", &api.ctx_new) &&
           Take(ssl, "SSL_CTX_free", &api.ctx_free) &&
           Take(ssl, "SSL_CTX_ctrl", &api.ctx_ctrl) &&
           Take(ssl, "SSL_CTX_set_verify", &api.ctx_set_verify) &&
           Take(ssl, "SSL_new", &api.ssl_new) && Take(ssl, "SSL_free", &api.ssl_free) &&
           Take(ssl, "SSL_set_fd", &api.set_fd) && Take(ssl, "SSL_ctrl", &api.ssl_ctrl) &&
           Take(ssl, "SSL_connect", &api.connect) && Take(ssl, "SSL_read", &api.read) &&
           Take(ssl, "SSL_write", &api.write) &&
           Take(ssl, "SSL_get_error", &api.get_error) &&
           Take(ssl, "SSL_shutdown", &api.shutdown) &&
           Take(crypto, "ERR_get_error", &api.err_get_error) &&
           Take(crypto, "ERR_error_string_n", &api.err_error_string_n) &&
           api.init_ssl(0, nullptr) == 1;
  if (!loaded) {
    if (ssl) FreeLibrary(ssl);
    if (crypto) FreeLibrary(crypto);
  }
  return loaded ? &api : nullptr;
}

class Tls final : public Transport {
 public:
  explicit Tls(std::string folder) : folder_(std::move(folder)) {}
  ~Tls() override { Stop(); }

  void Start(SOCKET socket, const std::string& host, unsigned timeout_ms) override {
    api_ = LoadOpenSsl(folder_);
    if (!api_) throw ClientError(kCouldNotLoadSsl);
    socket_ = socket;
    ctx_ = api_->ctx_new(api_->tls_client_method());
    if (!ctx_) throw ClientError(Failure(kSslConnectFailed));
    api_->ctx_ctrl(ctx_, kCtrlSetMinProtoVersion, kTls12, nullptr);
    api_->ctx_set_verify(ctx_, kVerifyNone, nullptr);
    ssl_ = api_->ssl_new(ctx_);
    if (!ssl_ || api_->set_fd(ssl_, static_cast<int>(socket)) != 1) {
      throw ClientError(Failure(kSslConnectFailed));
    }
    api_->ssl_ctrl(ssl_, kCtrlSetTlsextHostname, 0, const_cast<char*>(host.c_str()));
    for (;;) {
      const int result = api_->connect(ssl_);
      if (result == 1) return;
      Await(result, timeout_ms, kSslConnectFailed);
    }
  }

  size_t Read(char* buffer, size_t size, unsigned timeout_ms) override {
    for (;;) {
      const int got = api_->read(ssl_, buffer, static_cast<int>(size));
      if (got > 0) return static_cast<size_t>(got);
      if (api_->get_error(ssl_, got) == kErrorZeroReturn) throw ClientError(kConnectionClosed);
      Await(got, timeout_ms, kConnectionClosed);
    }
  }

  void Write(const std::string& bytes, unsigned timeout_ms) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int chunk = api_->write(ssl_, bytes.data() + sent,
                                    static_cast<int>(bytes.size() - sent));
      if (chunk > 0) {
        sent += static_cast<size_t>(chunk);
      } else {
        Await(chunk, timeout_ms, kConnectionClosed);
      }
    }
  }

  void Stop() override {
    if (ssl_) {
      api_->shutdown(ssl_);  // one close notice; no wait for the answer
      api_->ssl_free(ssl_);
    }
    if (ctx_) api_->ctx_free(ctx_);
    ssl_ = nullptr;
    ctx_ = nullptr;
  }

 private:
  // Waits for the socket as OpenSSL asks; throws on anything else.
  void Await(int result, unsigned timeout_ms, const char* failure) {
    const int error = api_->get_error(ssl_, result);
    if (error != kErrorWantRead && error != kErrorWantWrite) {
      throw ClientError(Failure(failure));
    }
    if (!WaitFor(socket_, error == kErrorWantWrite, timeout_ms)) {
      throw ClientError(kReadTimedOut);
    }
  }

  // The failure's text with OpenSSL's reason, when it gave one.
  std::string Failure(const char* what) {
    std::string text = what;
    if (const unsigned long code = api_->err_get_error(); code != 0) {
      char reason[256] = {};
      api_->err_error_string_n(code, reason, sizeof reason);
      text.append("\r\n").append(reason);
    }
    return text;
  }

  std::string folder_;
  const OpenSsl* api_ = nullptr;
  SOCKET socket_ = INVALID_SOCKET;
  OpenSsl::Ctx* ctx_ = nullptr;
  OpenSsl::Ssl* ssl_ = nullptr;
};

}  // namespace

std::unique_ptr<Transport> SecureTransport(const std::string& folder) {
  return std::make_unique<Tls>(folder);
}

}  // namespace smtp
