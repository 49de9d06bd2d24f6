// The tests' SMTP servers (tests/servers/smtp_server.py): where they are and
// what they received. Their folder comes from TALVANE_SMTP_DIR.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/win/win_helpers.h"

namespace smtptest {

// The servers' folder as a Windows path, with its backslash; empty when the
// test runs without the servers.
inline std::string ServerFolder() {
  const char* folder = std::getenv("TALVANE_SMTP_DIR");
  return folder ? std::string(folder) + "\\" : std::string();
}

// The port of one server ("login", "plain", "tls", "silent"); 0 if unknown.
inline int Port(const std::string& name) {
  std::ifstream file(ServerFolder() + "ports.txt");
  std::string word;
  while (file >> word) {
    if (word.rfind(name + "=", 0) == 0) return std::atoi(word.c_str() + name.size() + 1);
  }
  return 0;
}

inline size_t MessagesReceived() {
  return wintest::ReadLines(ServerFolder() + "messages.txt").size();
}

}  // namespace smtptest
