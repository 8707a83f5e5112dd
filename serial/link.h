// The settings line over a serial port: sending, and waiting for the
// device's line by one overall deadline. What a line is, is the host
// library's line reader's to say; this only moves bytes and keeps time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/host_error.h"
#include "serial/serial_port.h"

namespace kavro_serial {

// Where a host wants to hear about the link as it works: one sentence per
// call, for standard error or a log. Empty: not told.
using Notice = std::function<void(const std::string&)>;

// Tells `sink` the raw bytes of both directions, escaped.
class Trace {
 public:
  explicit Trace(Notice sink = {}) : sink_(std::move(sink)) {}
  void sent(std::string_view bytes) const;
  void received(std::string_view bytes) const;

 private:
  Notice sink_;
};

struct LineWait {
  std::chrono::milliseconds timeout{10000};
  // Sent first, for devices that send their line on request; empty: none.
  std::string request;
  // The host's own line (without its line end) just sent: its echo is not
  // the device's answer. See read_device_line().
  std::string own_line;
  // Told about each skipped line (empty: they are only counted).
  Notice skipped;
};

// No settings line came by the deadline: what arrived instead, so that a
// host can name its own next step (a request text, the skipped lines).
class NoLineError : public kavro_host::Error {
 public:
  NoLineError(const std::string& message, std::size_t bytes_seen, std::size_t skipped_lines, std::size_t own_copies)
      : kavro_host::Error(message), bytes_seen_(bytes_seen), skipped_lines_(skipped_lines), own_copies_(own_copies) {}
  std::size_t bytes_seen() const { return bytes_seen_; }
  std::size_t skipped_lines() const { return skipped_lines_; }
  // Copies of the host's own line that came back (an echo, or the device's
  // one answer).
  std::size_t own_copies() const { return own_copies_; }

 private:
  std::size_t bytes_seen_;
  std::size_t skipped_lines_;
  std::size_t own_copies_;
};

// Waits for the device's settings line (without its line end) until the
// deadline and returns it. Junk, partial lines and lines that are not a
// valid settings line are skipped. With `own_line` set, copies of it are
// counted but an echo cannot be told from a device that answers with the
// same line, so the first copy is taken as a possible echo: the device
// must send its line once more, on the request if there is one. The
// timeout covers the whole exchange: the request's sending too. Throws a
// NoLineError at the deadline saying what arrived, or a SendError when the
// request could not be sent by it.
std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace);

// The port did not take, or did not send, all the bytes by the deadline.
class SendError : public kavro_host::Error {
 public:
  SendError(const std::string& message, std::size_t taken, std::size_t total)
      : kavro_host::Error(message), taken_(taken), total_(total) {}
  // Bytes the port took; all of them when only the drain ran out of time.
  std::size_t taken() const { return taken_; }
  std::size_t total() const { return total_; }

 private:
  std::size_t taken_;
  std::size_t total_;
};

// The same wait with the deadline given: a line sent and its check share
// one (see send()).
std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace, Clock::time_point deadline);

// Sends `bytes` and waits until they have left, by `deadline`. Throws a
// SendError at the deadline saying how far it got.
void send(SerialPort& port, std::string_view bytes, const Trace& trace, Clock::time_point deadline);

}  // namespace kavro_serial
