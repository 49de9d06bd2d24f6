// The secure transport of the test e-mail: TLS from the first byte of the
// connection (the server speaks TLS at once, before its greeting), through
// the OpenSSL libraries in the program folder, loaded when first needed.
#pragma once

#include <memory>
#include <string>

#include "configurador/mail/smtp_client_win.h"

namespace smtp {

inline constexpr char kCouldNotLoadSsl[] = "Could not load SSL library.";
inline constexpr char kSslConnectFailed[] = "Error connecting with SSL.";

// The library files, as the MinGW build of OpenSSL names them.
#ifdef _WIN64
inline constexpr char kLibCrypto[] = "libcrypto-3-x64.dll";
inline constexpr char kLibSsl[] = "libssl-3-x64.dll";
#else
inline constexpr char kLibCrypto[] = "libcrypto-3.dll";
inline constexpr char kLibSsl[] = "libssl-3.dll";
#endif

// TLS 1.2 or newer (never SSL 3.0), and, as the settings ask, no check of
// the server's certificate. `folder` ends with a backslash.
std::unique_ptr<Transport> SecureTransport(const std::string& folder);

}  // namespace smtp
