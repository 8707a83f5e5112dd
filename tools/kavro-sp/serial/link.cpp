/*
 * Chooses the serial port, turns a typed request into bytes and waits for the device's settings
 * line. read_device_line() runs the exchange: it sends the request, feeds each chunk from the port
 * to a SettingsLineReader, and returns the first line that reader hands out or throws with its
 * account of what arrived. Writes go through send(), which also records them in the trace.
 */
#include "serial/link.h"

#include <algorithm>
#include <ostream>

#include "record_image.h"
#include "serial/line_reader.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavro_sp::serial {

namespace {

std::string port_list(const std::vector<PortInfo>& ports) {
  std::string text;
  for (const PortInfo& port : ports) {
    text += "\n  " + port.path;
    if (port.usb) text += " (USB " + port.vendor_id + ":" + port.product_id + " " + port.product + ")";
  }
  return text;
}

}  // namespace

bool is_supported_baud(unsigned baud) {
  return std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) != std::end(kBaudRates);
}

std::string choose_port(const std::string& requested, const std::string& from_environment,
                        const std::vector<PortInfo>& present) {
  // A port named by option or environment is returned without a look at `present`, so one the
  // enumeration does not list can still be opened.
  if (!requested.empty()) return requested;
  if (!from_environment.empty()) return from_environment;
  // Other ports do not count towards the automatic choice: one USB port beside three others is
  // taken.
  std::vector<PortInfo> usb;
  std::copy_if(present.begin(), present.end(), std::back_inserter(usb), [](const PortInfo& p) { return p.usb; });
  if (usb.size() == 1) return usb.front().path;
  if (usb.empty()) {
    throw ToolError("no USB serial port found; connect the device, or name a port with --port or KAVRO_PORT" +
                    (present.empty() ? std::string() : "; ports present:" + port_list(present)));
  }
  throw ToolError(std::to_string(usb.size()) +
                  " USB serial ports found; name one with --port or KAVRO_PORT:" + port_list(usb));
}

std::string unescape_request(std::string_view typed) {
  std::string bytes;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != '\\') {
      bytes += typed[i];
      continue;
    }
    // A backslash at the very end gives '\0', which matches no escape and so reaches the throw
    // below.
    const char kind = i + 1 < typed.size() ? typed[i + 1] : '\0';
    if (kind == 'r' || kind == 'n' || kind == '\\') {
      bytes += kind == 'r' ? '\r' : kind == 'n' ? '\n' : '\\';
      ++i;
    } else if (kind == 'x' && i + 3 < typed.size() && hex_digit_value(typed[i + 2]) >= 0 &&
               hex_digit_value(typed[i + 3]) >= 0) {
      // For \x41 this is 4 * 16 + 1 = 65, the letter A. Adding 3 here and 1 in the loop header
      // passes all four characters.
      bytes += static_cast<char>(hex_digit_value(typed[i + 2]) * 16 + hex_digit_value(typed[i + 3]));
      i += 3;
    } else {
      throw ToolError(ErrorKind::Usage, "--request: the escape at character " + std::to_string(i + 1) +
                                            " is not \\r, \\n, \\xHH or \\\\");
    }
  }
  return bytes;
}

void Trace::sent(std::string_view bytes) const {
  if (sink_ != nullptr)
    *sink_ << "kavro-sp: sent " << bytes.size() << ": " << escape_bytes(bytes) << "\n" << std::flush;
}

void Trace::received(std::string_view bytes) const {
  if (sink_ != nullptr) {
    *sink_ << "kavro-sp: received " << bytes.size() << ": " << escape_bytes(bytes) << "\n" << std::flush;
  }
}

void send(SerialPort& port, std::string_view bytes, const Trace& trace) {
  // Traced before the write, so the trace holds the bytes even when the write throws.
  trace.sent(bytes);
  port.write_all(bytes);
}

std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace) {
  // Fixed once, before the request goes out: neither the sending nor a stream of junk extends the
  // wait.
  const Clock::time_point deadline = Clock::now() + wait.timeout;
  SettingsLineReader reader;
  // With 1, the reader swallows the first copy (0 < 1) and delivers the second (1 < 1 fails) as
  // the answer.
  if (!wait.own_line.empty()) reader.expect_echo(wait.own_line, 1);
  if (!wait.request.empty()) send(port, wait.request, trace);
  std::size_t skipped_reported = 0;
  bool asked_again = false;
  char buffer[4096];
  while (true) {
    const std::size_t got = port.read_some(buffer, sizeof buffer, deadline);
    if (got == 0) break;
    const std::string_view chunk(buffer, got);
    trace.received(chunk);
    reader.feed(chunk);
    if (wait.verbose != nullptr) {
      // The index outlives the chunk, so a remembered skip is printed once.
      for (; skipped_reported < reader.skipped_lines().size(); ++skipped_reported) {
        *wait.verbose << "kavro-sp: skipped a line of " << reader.skipped_lines()[skipped_reported].characters
                      << " characters: " << reader.skipped_lines()[skipped_reported].reason << "\n";
      }
    }
    if (std::optional<std::string> line = reader.take_line()) return std::move(*line);
    // The first copy of the host's own line may be an echo; the device's
    // own copy is asked for again.
    if (reader.own_copies_seen() == 1 && !asked_again && !wait.request.empty()) {
      // The count can stay at 1 over many chunks; without this flag each of them would send the
      // request again.
      asked_again = true;
      send(port, wait.request, trace);
    }
  }
  // Milliseconds are thousandths of a second, so the scale formatter prints them as seconds: 250
  // reads 0.25.
  std::string message = "no settings line from port " + port.name() + " within " +
                        thousandths_as_scale(wait.timeout.count()) + " s: " + reader.describe_arrivals();
  if (reader.skipped_line_count() > 0 && wait.verbose == nullptr) message += " (--verbose names the skipped lines)";
  if (reader.bytes_seen() == 0) message += "; check the port, the baud rate and --request";
  throw ToolError(message);
}

}  // namespace kavro_sp::serial
