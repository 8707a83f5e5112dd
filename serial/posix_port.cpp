// The termios backend.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/host_error.h"
#include "serial/port_errors.h"
#include "serial/serial_port.h"

namespace kavro_serial {

using kavro_host::Error;
using kavro_host::Hint;

namespace {

struct BaudConstant {
  unsigned baud;
  speed_t constant;
};

constexpr BaudConstant kBaudConstants[] = {
    {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};
static_assert(std::size(kBaudConstants) == std::size(kavro_host::kBaudRates));

speed_t speed_of(unsigned baud) {
  for (const BaudConstant& entry : kBaudConstants) {
    if (entry.baud == baud) return entry.constant;
  }
  throw Error("unsupported baud rate " + std::to_string(baud));
}

std::string group_of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "";
  const struct group* owner = getgrgid(status.st_gid);
  return owner != nullptr ? owner->gr_name : "";
}

// ModemManager opens new USB serial ports to look for a modem behind them
// and holds them for a few seconds while it does.
bool modem_manager_running() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (std::getline(comm, command) && command == "ModemManager") return true;
  }
  return false;
}

[[noreturn]] void fail_to_open(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      throw Error(missing_port_message(path), Hint::PortList);
    case EACCES:
    case EPERM:
      throw Error(permission_message(path, group_of(path)));
    case EBUSY:
      throw Error(busy_port_message(path, modem_manager_running()));
    case EISDIR:
      throw Error(path + " is a folder, not a serial port", Hint::PortList);
    default:
      throw Error("cannot open port " + path + ": " + std::strerror(error));
  }
}

class PosixPort final : public SerialPort {
 public:
  PosixPort(std::string name, int fd, unsigned baud) : name_(std::move(name)), fd_(fd), baud_(baud) {}
  ~PosixPort() override {
    // Bytes a deadline gave up on would hold close() for the driver's
    // closing wait (30 s by default) while it tries to send them.
    if (gave_up_) tcflush(fd_, TCOFLUSH);
    close(fd_);
  }
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;

  std::size_t read_some(char* buffer, std::size_t capacity, Clock::time_point deadline) override {
    while (true) {
      if (!ready(POLLIN, deadline) && !bytes_waiting()) return 0;
      const ssize_t got = ::read(fd_, buffer, capacity);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A USB device unplugged, or the other side of a pseudo-terminal gone.
      if (got == 0 || errno == EIO) went_away();
      fail("read from", errno);
    }
  }

  std::size_t write_all(std::string_view bytes, Clock::time_point deadline) override {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
      const ssize_t written = ::write(fd_, bytes.data() + taken, bytes.size() - taken);
      if (written > 0) {
        taken += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EIO) went_away();
      if (written < 0 && errno != EAGAIN) fail("write to", errno);
      // The port's buffer is full: it takes more once the device reads.
      if (!ready(POLLOUT, deadline)) {
        gave_up_ = true;
        break;
      }
    }
    return taken;
  }

  // tcdrain() has no deadline, so the driver's queue is watched instead;
  // once it is empty the driver holds nothing that a close could drop.
  bool drain(Clock::time_point deadline) override {
    while (true) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0) fail("drain", errno);
      if (queued <= 0) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        gave_up_ = true;
        return false;
      }
      // Looked at again after about the time those bytes take on the line
      // (ten bits each), never less than a millisecond nor more than 50.
      const long long sending_ms = 1 + static_cast<long long>(queued) * 10 * 1000 / baud_;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::min<long long>(left.count(), std::clamp<long long>(sending_ms, 1, 50))));
    }
  }

  const std::string& name() const override { return name_; }

 private:
  // Waits until the port is ready for `events`; false at the deadline.
  bool ready(short events, Clock::time_point deadline) {
    while (true) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{fd_, events, 0};
      const int count = poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
      if (count > 0) return true;
      if (count < 0 && errno != EINTR) fail("wait for", errno);
    }
  }

  // At the deadline: whether bytes that came in time wait unread (a busy
  // host may wake late).
  bool bytes_waiting() {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
  }

  [[noreturn]] void went_away() { throw Error("port " + name_ + " went away (was the device unplugged?)"); }

  [[noreturn]] void fail(const char* what, int error) {
    throw Error("cannot " + std::string(what) + " port " + name_ + ": " + std::strerror(error));
  }

  std::string name_;
  int fd_;
  unsigned baud_;
  bool gave_up_ = false;
};

// A pseudo-terminal has no modem lines; its "no" is no fault.
void set_modem_line(int fd, int line, bool asserted, const std::string& path) {
  if (ioctl(fd, asserted ? TIOCMBIS : TIOCMBIC, &line) == 0) return;
  if (errno == ENOTTY || errno == EINVAL) return;
  throw Error("cannot set the modem lines of port " + path + ": " + std::strerror(errno));
}

}  // namespace

std::unique_ptr<SerialPort> open_serial_port(const std::string& path, const PortOptions& options) {
  const speed_t speed = speed_of(options.baud);
  // Non-blocking, so that a port waiting for carrier cannot hang the open.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail_to_open(path, errno);
  auto port = std::make_unique<PosixPort>(path, fd, options.baud);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !isatty(fd)) {
    throw Error(path + " is not a serial port", Hint::PortList);
  }
  // flock keeps out other programs that lock (kavro-sp itself, for one);
  // TIOCEXCL keeps out every later open, but does not hold against root.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw Error(busy_port_message(path, false));
    fail_to_open(path, errno);
  }
  if (ioctl(fd, TIOCEXCL) != 0) fail_to_open(path, errno);

  termios settings{};
  if (tcgetattr(fd, &settings) != 0) fail_to_open(path, errno);
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // read() returns what is there; the deadline lives in poll().
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) fail_to_open(path, errno);
  set_modem_line(fd, TIOCM_DTR, options.dtr, path);
  set_modem_line(fd, TIOCM_RTS, options.rts, path);
  // Whatever the device sent before anyone listened is old news.
  tcflush(fd, TCIFLUSH);
  return port;
}

}  // namespace kavro_serial
