// kavro-device-sim: a stand-in for the device on a pseudo-terminal, for
// testing hosts without hardware. It holds a settings record through the
// library, sends its settings line on request or on a clock, takes a valid
// settings line it receives as its new settings, and misbehaves on purpose
// when asked to.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_error.h"
#include "host/line_check.h"
#include "host/line_loading.h"
#include "host/request_text.h"
#include "line/line_format.h"

namespace {

constexpr const char* kDescription =
    "kavro-device-sim stands in for a KAVRO field measuring device in tests: it opens a pseudo-terminal,\n"
    "prints the path of its port (the end a host opens) and plays a device there. It is not a\n"
    "description of any device's own protocol; the request text and every misbehaviour are the\n"
    "stand-in's own, chosen for testing hosts.\n"
    "It sends its settings line when it receives the request text, or every N seconds with --every,\n"
    "and takes a valid settings line it receives as its new settings (through the library), answering\n"
    "with its line.";

// The stand-in's own choice of request, as typed on the command line.
constexpr const char* kDefaultRequest = "SP?\\r\\n";

// Bytes a device might send before its line: noise from a reset, a boot
// message, a prompt. None of it begins with the settings line's prefix.
constexpr char kJunk[] = "\xFF\x00\x13 boot 2.1 ok\r\nstatus: idle\r\n\x7F> ";

constexpr std::size_t kLongestReceived = 4096;

volatile std::sig_atomic_t stop_requested = 0;
extern "C" void request_stop(int) { stop_requested = 1; }

struct Behaviour {
  std::string line_file;
  std::string request = kDefaultRequest;
  double every_seconds = 0;
  std::string link;
  std::string record_file;
  bool junk = false;
  unsigned split = 1;
  unsigned pause_ms = 20;
  bool lf_only = false;
  bool echo = false;
  bool silent = false;
  bool corrupt_first = false;
  std::size_t truncate = 0;
  bool stall = false;
  bool refuse = false;
  std::string usb;  // VID:PID:SERIAL
  std::string sysfs_root;
  std::string send_file;
};

// A pseudo-terminal nobody reads fills up. Blocking on it would leave the
// stand-in deaf to its requests and to SIGTERM, and hand the next reader a
// backlog of old lines; so what the port will not take within a moment is
// dropped, as a device's UART drops what no one reads.
constexpr int kWriteWaitMs = 200;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty() && stop_requested == 0) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, kWriteWaitMs) <= 0) return;
        continue;
      }
      throw kavro_host::Error(std::string("cannot write to the pseudo-terminal: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

class StandIn {
 public:
  StandIn(const Behaviour& behaviour, int master, std::string sent_instead)
      : behaviour_(behaviour),
        master_(master),
        request_(kavro_host::unescape_request(behaviour.request)),
        sent_instead_(std::move(sent_instead)) {
    if (!behaviour.record_file.empty()) record_.open(behaviour.record_file, std::ios::binary | std::ios::trunc);
  }

  void take(std::string_view bytes) {
    if (record_.is_open()) record_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush();
    if (behaviour_.echo) write_all(master_, bytes);
    for (const char byte : bytes) {
      if (received_.size() < kLongestReceived) received_ += byte;
      if (!request_.empty() && received_.size() >= request_.size() &&
          received_.compare(received_.size() - request_.size(), request_.size(), request_) == 0) {
        received_.clear();
        send_line();
        continue;
      }
      if (byte == '\n') {
        take_line(received_);
        received_.clear();
      }
    }
  }

  void send_line() {
    if (behaviour_.silent) return;
    if (!behaviour_.send_file.empty()) {
      write_all(master_, sent_instead_);
      return;
    }
    const std::string end = behaviour_.lf_only ? "\n" : std::string(kavro::kLineEnd);
    const std::string line = kavro_host::built_settings_line().substr(0, kavro::kLineDigitsEnd);
    std::string bytes;
    if (behaviour_.junk) bytes.append(kJunk, sizeof kJunk - 1);
    if (behaviour_.corrupt_first && !corrupted_) {
      corrupted_ = true;
      std::string damaged = line;
      damaged[kavro::kLinePrefix.size() + 100] = 'G';  // not a hexadecimal digit
      bytes += damaged + end;
    }
    bytes += line + end;
    if (behaviour_.truncate != 0) bytes.resize(std::min(bytes.size(), behaviour_.truncate));
    const std::size_t pieces = std::max(1u, behaviour_.split);
    const std::size_t piece = (bytes.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      if (at != 0) std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.pause_ms));
      write_all(master_, std::string_view(bytes).substr(at, piece));
    }
  }

 private:
  // A valid settings line becomes the stand-in's settings; anything else
  // is ignored, as a device ignores what it does not understand.
  void take_line(std::string_view received) {
    std::string line(received);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind(kavro::kLinePrefix, 0) != 0 || kavro_host::diagnose_settings_line(line)) return;
    if (behaviour_.refuse) {
      // A device that will not take the line answers with the one it kept.
      send_line();
      return;
    }
    try {
      kavro_host::load_exact_line(line, "received");
    } catch (const kavro_host::Error&) {
      return;
    }
    send_line();
  }

  const Behaviour& behaviour_;
  int master_;
  std::string request_;
  std::string sent_instead_;  // --send: the file's bytes, sent in place of the line
  std::string received_;
  std::ofstream record_;
  bool corrupted_ = false;
};

// Opens the pair and makes the port raw before anyone learns its path, so
// no host ever sees it echo or translate.
int open_pseudo_terminal(std::string& port_path, int& held_port) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw kavro_host::Error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
  }
  port_path = ptsname(master);
  // Held open for the stand-in's life: without it, the pair hangs up each
  // time a host closes the port.
  held_port = open(port_path.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  if (held_port < 0 || tcgetattr(held_port, &settings) != 0) {
    throw kavro_host::Error("cannot set up " + port_path + ": " + std::strerror(errno));
  }
  cfmakeraw(&settings);
  if (tcsetattr(held_port, TCSANOW, &settings) != 0) {
    throw kavro_host::Error("cannot set up " + port_path + ": " + std::strerror(errno));
  }
  return master;
}

// How often a stalled stand-in looks for room in its port.
constexpr int kStalledLookMs = 2;

// Fills what room the host-to-device side has; whether it took any. A host
// that gives up on its write flushes the port, and the next host must find
// it full again.
bool top_up(int held_port) {
  static const std::string filler(4096, '.');
  bool took = false;
  while (write(held_port, filler.data(), filler.size()) > 0) took = true;
  if (errno != EAGAIN && errno != EINTR) {
    throw kavro_host::Error(std::string("cannot fill the pseudo-terminal: ") + std::strerror(errno));
  }
  return took;
}

// A device that has stopped reading leaves the bytes sent to it in the
// port, until the port takes no more and the host's writes wait. The
// host-to-device side is filled through the end the stand-in holds, so the
// very first byte a host sends finds it full. The kernel moves what was
// written on in the background and makes room as it does, so the filling
// goes on until a pause brings no more room. The end stays non-blocking,
// for the topping up.
void fill_host_to_device(int held_port) {
  const int flags = fcntl(held_port, F_GETFL);
  if (flags < 0 || fcntl(held_port, F_SETFL, flags | O_NONBLOCK) != 0) {
    throw kavro_host::Error(std::string("cannot fill the pseudo-terminal: ") + std::strerror(errno));
  }
  for (int quiet_pauses = 0; quiet_pauses < 3;) {
    quiet_pauses = top_up(held_port) ? 0 : quiet_pauses + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct UsbIdentity {
  std::string vendor_id;
  std::string product_id;
  std::string serial_number;
};

bool is_usb_id(const std::string& text) {
  return text.size() == 4 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

UsbIdentity usb_identity(const std::string& given) {
  const std::size_t first = given.find(':');
  const std::size_t second = first == std::string::npos ? first : given.find(':', first + 1);
  UsbIdentity identity;
  if (second != std::string::npos) {
    identity = {given.substr(0, first), given.substr(first + 1, second - first - 1), given.substr(second + 1)};
  }
  if (!is_usb_id(identity.vendor_id) || !is_usb_id(identity.product_id) || identity.serial_number.empty() ||
      identity.serial_number.find_first_of("/\n") != std::string::npos) {
    throw kavro_host::Error("--usb takes VID:PID:SERIAL: two ids of four hexadecimal digits, then a serial number");
  }
  return identity;
}

// The stand-in's port as the kernel would show it in sysfs and /dev, in a
// tree of the test's own (ROOT/sys, ROOT/dev): a tty under a USB device
// that has ids and a serial number, or under a platform device. Several
// stand-ins share one tree, each taking the first free ttyUSBn (or ttySn).
// The tty's "device" link, which makes it a port to a host's listing, is
// made last and removed first, so that a host never lists it half made.
class SysfsPresence {
 public:
  SysfsPresence(const std::string& root, const std::string& usb, const std::string& pty) : root_(root) {
    namespace fs = std::filesystem;
    std::error_code error;
    const bool is_usb = !usb.empty();
    const UsbIdentity identity = is_usb ? usb_identity(usb) : UsbIdentity{};
    const fs::path classes = root_ / "sys" / "class" / "tty";
    fs::create_directories(classes, error);
    fs::create_directories(root_ / "dev", error);
    for (unsigned n = 0; name_.empty(); ++n) {
      const std::string name = (is_usb ? "ttyUSB" : "ttyS") + std::to_string(n);
      if (fs::create_directory(classes / name, error)) name_ = name;
      if (error || n > 999) throw kavro_host::Error("cannot claim a tty in " + classes.string());
    }
    made_.push_back(classes / name_);
    const fs::path port = root_ / "dev" / name_;
    fs::remove(port, error);
    fs::create_symlink(pty, port);
    made_.push_back(port);
    const std::string number = name_.substr(is_usb ? 6 : 4);
    fs::path tty_device;
    if (is_usb) {
      const fs::path device = root_ / "sys" / "devices" / "kavro-device-sim" / ("1-" + number);
      tty_device = device / ("1-" + number + ":1.0") / name_;
      fs::create_directories(tty_device);
      made_.push_back(device);
      write_line(device / "idVendor", identity.vendor_id);
      write_line(device / "idProduct", identity.product_id);
      write_line(device / "serial", identity.serial_number);
      write_line(device / "manufacturer", "kavro-device-sim");
      write_line(device / "product", "stand-in device");
      // Two stand-ins given the same serial number cannot both have the
      // stable name, as two such devices cannot under udev.
      const fs::path by_id = root_ / "dev" / "serial" / "by-id";
      fs::create_directories(by_id, error);
      const fs::path stable =
          by_id / ("usb-kavro-device-sim_stand-in_device_" + identity.serial_number + "-if00-port0");
      fs::create_symlink("../../" + name_, stable, error);
      if (!error) made_.push_back(stable);
    } else {
      tty_device = root_ / "sys" / "devices" / "platform" / ("kavro-device-sim." + number) / "tty" / name_;
      fs::create_directories(tty_device);
      made_.push_back(tty_device.parent_path().parent_path());
    }
    fs::create_directory_symlink(fs::relative(tty_device, classes / name_), classes / name_ / "device");
    made_.push_back(classes / name_ / "device");
  }

  ~SysfsPresence() {
    std::error_code ignored;
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) std::filesystem::remove_all(*made, ignored);
  }

  SysfsPresence(const SysfsPresence&) = delete;
  SysfsPresence& operator=(const SysfsPresence&) = delete;

 private:
  static void write_line(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
  }

  std::filesystem::path root_;
  std::string name_;
  std::vector<std::filesystem::path> made_;
};

std::string file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw kavro_host::Error("cannot open " + path + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int run(const Behaviour& behaviour) {
  const std::string sent_instead = behaviour.send_file.empty() ? std::string() : file_bytes(behaviour.send_file);
  if (behaviour.line_file.empty()) {
    kavro_host::load_zeroed_record();
  } else {
    const std::string text = file_bytes(behaviour.line_file);
    std::vector<std::string> notices;
    kavro_host::load_settings_line(text, behaviour.line_file, kavro_host::LinePick::First, notices);
    for (const std::string& notice : notices) std::cerr << "kavro-device-sim: " << notice << "\n";
  }
  std::string port_path;
  int held_port = -1;
  const int master = open_pseudo_terminal(port_path, held_port);
  if (!behaviour.link.empty()) {
    std::remove(behaviour.link.c_str());
    if (symlink(port_path.c_str(), behaviour.link.c_str()) != 0) {
      throw kavro_host::Error("cannot make the link " + behaviour.link + ": " + std::strerror(errno));
    }
  }
  if (behaviour.stall) fill_host_to_device(held_port);
  std::unique_ptr<SysfsPresence> presence;
  if (!behaviour.sysfs_root.empty()) {
    presence = std::make_unique<SysfsPresence>(behaviour.sysfs_root, behaviour.usb, port_path);
  }
  std::cout << port_path << std::endl;

  StandIn device(behaviour, master, sent_instead);
  using Clock = std::chrono::steady_clock;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(behaviour.every_seconds));
  Clock::time_point next_line = Clock::now() + period;
  char buffer[4096];
  while (stop_requested == 0) {
    // A stalled device never reads: the stand-in only keeps its clock, and
    // its port full. A host's flush makes room without waking a wait for
    // it, so the port is looked at every few milliseconds, before the next
    // host can have started.
    pollfd waiting = behaviour.stall ? pollfd{held_port, POLLOUT, 0} : pollfd{master, POLLIN, 0};
    int wait_ms = 100;
    if (behaviour.every_seconds > 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_line - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 100));
    }
    if (behaviour.stall) wait_ms = std::min(wait_ms, kStalledLookMs);
    const int ready = poll(&waiting, 1, wait_ms);
    if (behaviour.stall) {
      top_up(held_port);
    } else if (ready > 0 && (waiting.revents & POLLIN) != 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) device.take(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    if (behaviour.every_seconds > 0 && Clock::now() >= next_line) {
      device.send_line();
      next_line += period;
    }
  }
  if (!behaviour.link.empty()) std::remove(behaviour.link.c_str());
  close(held_port);
  close(master);
  return 0;
}

int stand_in(int argc, char** argv) {
  CLI::App app{kDescription, "kavro-device-sim"};
  app.allow_windows_style_options(false);
  Behaviour behaviour;
  app.add_option("--line", behaviour.line_file, "start with the settings of this line file (default: zeroed)")
      ->type_name("FILE");
  app.add_option("--request", behaviour.request,
                 std::string("send the line on receiving TEXT (default \"") + kDefaultRequest +
                     "\"; \\r, \\n, \\xHH, \\\\ are escapes; \"\" for never)")
      ->type_name("TEXT");
  app.add_option("--every", behaviour.every_seconds, "also send the line every SECONDS")->type_name("SECONDS");
  app.add_option("--link", behaviour.link, "make a symlink PATH to the port (removed at the end)")->type_name("PATH");
  app.add_option("--record", behaviour.record_file, "write every byte received to FILE")->type_name("FILE");
  app.add_flag("--junk", behaviour.junk, "misbehave: send junk bytes and other lines before each line");
  app.add_option("--split", behaviour.split, "misbehave: send each line in N writes, with pauses")->type_name("N");
  app.add_option("--pause-ms", behaviour.pause_ms, "the pause between those writes (default 20)")->type_name("MS");
  app.add_flag("--lf-only", behaviour.lf_only, "misbehave: end lines with LF alone");
  app.add_flag("--echo", behaviour.echo, "misbehave: send back every byte received, at once");
  app.add_flag("--silent", behaviour.silent, "misbehave: never send a line");
  app.add_flag("--corrupt-first", behaviour.corrupt_first,
               "misbehave: the first line sent has one digit replaced by 'G', and the good line follows");
  app.add_option("--truncate", behaviour.truncate, "misbehave: send only the first N bytes of what a line sends")
      ->type_name("N");
  app.add_flag("--stall", behaviour.stall,
               "misbehave: never read what the host sends, the port kept full from the start, so a host's write waits");
  app.add_flag("--refuse", behaviour.refuse,
               "misbehave: answer a settings line received with the line held before, keeping it");
  app.add_option("--usb", behaviour.usb,
                 "with --sysfs-root: present the port as a USB device with these ids and serial number")
      ->type_name("VID:PID:SERIAL");
  app.add_option("--sysfs-root", behaviour.sysfs_root,
                 "show the port in a tree laid out as sysfs and /dev are: DIR/sys/class/tty/ttyUSBn (ttySn "
                 "without --usb) and DIR/dev/ttyUSBn, a link to the port; removed at the end")
      ->type_name("DIR");
  app.add_option("--send", behaviour.send_file,
                 "misbehave: whenever the line is due, send FILE's bytes, exactly, in its place (see "
                 "tests/device-output)")
      ->type_name("FILE");
  app.footer(
      "The port's path is printed on standard output once the port is ready. The stand-in runs until it\n"
      "is sent SIGTERM or SIGINT, and removes its --link then. What the port will not take (nobody reads\n"
      "it) is dropped, as a device drops what no one reads, so the stand-in never blocks on it.\n"
      "Several stand-ins may share one --sysfs-root: each takes the first free ttyUSBn. A host that lists\n"
      "the ports of such a tree (kavro-sp with KAVRO_SYSFS_ROOT=DIR) sees them as USB devices.\n");
  CLI11_PARSE(app, argc, argv);
  if (!behaviour.usb.empty() && behaviour.sysfs_root.empty()) {
    std::cerr << "kavro-device-sim: --usb needs --sysfs-root, the tree in which the port is shown\n";
    return 2;
  }
  try {
    if (!behaviour.usb.empty()) usb_identity(behaviour.usb);
  } catch (const kavro_host::Error& error) {
    std::cerr << "kavro-device-sim: " << error.what() << "\n";
    return 2;
  }

  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);
  std::signal(SIGHUP, request_stop);
  return run(behaviour);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return stand_in(argc, argv);
  } catch (const std::exception& error) {
    std::fputs("kavro-device-sim: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}
