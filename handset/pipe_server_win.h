// The virtual handset's end of the pipe: while plugged in it offers one pipe
// instance, says hello to the host that connects (its report lengths), hands
// every feature report to the handset's firmware model and writes the key
// reports the window queues. When the host goes, it waits for the next one;
// unplugging closes the pipe under the host and powers the handset off.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handset/handset_model.h"
#include "win/unique_handle.h"

namespace handset {

// What the pipe thread tells the window (posted; the window takes the lines
// with TakeLines).
constexpr UINT kMsgChanged = WM_APP + 1;

enum class Link { Unplugged, Waiting, Connected };

// A slow or busy handset on purpose, for trying a host against one.
struct Misbehaviour {
  // Each connection waits this long before its hello ...
  DWORD helloDelayMs = 0;
  // ... the first this many connections only (negative: every one).
  int lateConnections = -1;
  // After this many feature reports on a connection, the handset stops
  // reading the pipe for stallMs (once per connection; 0: never).
  int stallAfterReports = 0;
  DWORD stallMs = 0;
};

class PipeServer {
 public:
  // `reportsPath`, when not empty, receives every feature report as a line
  // of hex bytes, and a line starting with '#' at each plug and connection.
  PipeServer(std::string pipeName, Handset& model, std::mutex& modelMutex, HWND window,
             const std::wstring& reportsPath, const Misbehaviour& misbehaviour = {});
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  ~PipeServer();

  void SetPlugged(bool plugged);
  bool plugged();
  // Queued for the connected host; dropped when none is connected.
  void SendReport(std::vector<uint8_t> report);
  // Log lines since the last call (the window's answer to kMsgChanged,
  // which comes once for whatever changed since: lines, the LCD, the link),
  // and the link's state.
  std::vector<std::string> TakeLines();
  Link link();
  const std::string& pipeName() const { return name_; }

 private:
  void Run();
  void Serve(HANDLE pipe);
  bool Connect(HANDLE pipe);
  bool WriteAll(HANDLE pipe, const std::vector<uint8_t>& bytes);
  // Waits ms unless unplugged or quitting meanwhile; false then.
  bool Pause(DWORD ms);
  bool Stopping();
  void Say(const std::string& line);
  void SetLink(Link link);
  void Notify();
  void Record(const std::string& line);

  const std::string name_;
  Handset& model_;
  std::mutex& model_mutex_;
  HWND window_;
  win::UniqueHandle control_;  // auto-reset: plug, unplug, a queued key, quit
  win::UniqueHandle reports_file_;
  const Misbehaviour misbehaviour_;
  int connections_ = 0;  // served so far (the pipe thread's)

  std::mutex mutex_;
  bool plugged_ = true;
  bool quit_ = false;
  bool power_cycle_ = false;  // unplugged since the thread last looked
  std::deque<std::vector<uint8_t>> outgoing_;
  std::vector<std::string> lines_;
  bool notice_posted_ = false;  // a kMsgChanged not yet answered by TakeLines
  Link link_ = Link::Unplugged;
  std::thread thread_;
};

}  // namespace handset
