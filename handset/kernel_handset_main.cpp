// kernel_handset: the handset as a kernel HID device (/dev/uhid), for a
// Linux machine whose Windows programs (under Wine) find it through the
// system's own HID stack. It is driven through a control folder that
// programs on both sides can reach:
//
//   kernel_handset --dir FOLDER [--size WxH]
//
//   FOLDER/in/NAME.cmd   one command (handset/uhid_handset.h); write it under
//                        another name and rename it, so it is read whole
//   FOLDER/out/NAME      the answer, written the same way
//   FOLDER/log           what the kernel asked and the device did
//   FOLDER/ready         there once the device was created
//
// SIGTERM or SIGINT ends it; the device goes with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "handset/uhid_handset.h"

namespace {

namespace fs = std::filesystem;
using handset::kernel::KernelHandset;
using handset::kernel::Output;

volatile sig_atomic_t g_stop = 0;

// Owner of a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

class Device {
 public:
  Device(fs::path dir, int width, int height)
      : dir_(std::move(dir)), handset_(width, height), log_((dir_ / "log").string(), std::ios::app) {}

  bool Run() {
    uhid_.reset(open("/dev/uhid", O_RDWR | O_CLOEXEC));
    if (!uhid_) return Fail("/dev/uhid: " + std::string(std::strerror(errno)));
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
    notify_.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!notify_ || inotify_add_watch(notify_.get(), (dir_ / "in").c_str(),
                                      IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      return Fail("inotify: " + std::string(std::strerror(errno)));
    }
    if (!Apply(handset_.Plug())) return false;
    WriteFile(dir_ / "ready", std::to_string(getpid()) + "\n");
    while (!g_stop) {
      pollfd fds[2] = {{uhid_.get(), POLLIN, 0}, {notify_.get(), POLLIN, 0}};
      // The folder is looked at now and then too, should a notice be missed.
      const int ready = poll(fds, 2, 500);
      if (ready < 0 && errno != EINTR) return Fail("poll: " + std::string(std::strerror(errno)));
      if (fds[0].revents & POLLIN) {
        uhid_event event;
        const ssize_t got = read(uhid_.get(), &event, sizeof event);
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
          return Fail("read /dev/uhid: " + std::string(std::strerror(errno)));
        }
        if (got > 0 && !Apply(handset_.OnKernelEvent(event))) return false;
      }
      if (fds[1].revents & POLLIN) {
        char buffer[4096];
        while (read(notify_.get(), buffer, sizeof buffer) > 0) {
        }
      }
      if (!Commands()) return false;
    }
    Log("# fim");
    return true;
  }

 private:
  // Answers every command waiting in the folder, in name order.
  bool Commands() {
    std::vector<fs::path> waiting;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_ / "in", error)) {
      if (entry.path().extension() == ".cmd") waiting.push_back(entry.path());
    }
    std::sort(waiting.begin(), waiting.end());
    for (const fs::path& file : waiting) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      in.close();
      fs::remove(file, error);
      std::string line = text.str();
      line.erase(std::find(line.begin(), line.end(), '\n'), line.end());
      Log("> " + line);
      Output output = handset_.OnCommand(line);
      const std::string reply = output.reply;
      if (!Apply(std::move(output))) return false;
      WriteFile(dir_ / "out" / file.stem(), reply + (reply.ends_with('\n') ? "" : "\n"));
    }
    return true;
  }

  bool Apply(Output output) {
    for (const std::string& line : output.log) Log(line);
    for (const uhid_event& event : output.events) {
      if (write(uhid_.get(), &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
        return Fail("write /dev/uhid: " + std::string(std::strerror(errno)));
      }
    }
    return true;
  }

  // Written under another name first, so a reader never sees half of it.
  static void WriteFile(const fs::path& path, const std::string& text) {
    const fs::path part = path.string() + ".part";
    std::ofstream(part) << text;
    std::error_code error;
    fs::rename(part, path, error);
  }

  void Log(const std::string& line) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%ld.%03ld ", static_cast<long>(now.tv_sec),
                  now.tv_nsec / 1000000);
    log_ << stamp << line << std::endl;
  }

  bool Fail(const std::string& what) {
    Log("erro: " + what);
    std::fprintf(stderr, "kernel_handset: %s\n", what.c_str());
    return false;
  }

  fs::path dir_;
  KernelHandset handset_;
  std::ofstream log_;
  Fd uhid_, notify_;
};

void Stop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int width = handset::kDefaultLcdWidth, height = handset::kDefaultLcdHeight;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--dir") {
      dir = argv[i + 1];
    } else if (option == "--size" && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: kernel_handset --dir FOLDER [--size WxH]\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = Stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  fs::create_directories(dir);
  Device device(dir, width, height);
  return device.Run() ? 0 : 1;
}
