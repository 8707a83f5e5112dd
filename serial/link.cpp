#include "serial/link.h"

#include <algorithm>
#include <cstdint>

#include "host/host_error.h"
#include "host/line_reader.h"
#include "host/text_escapes.h"
#include "host/text_output.h"

namespace kavro_serial {

void Trace::sent(std::string_view bytes) const {
  if (sink_) sink_("sent " + std::to_string(bytes.size()) + ": " + kavro_host::escape_text(bytes));
}

void Trace::received(std::string_view bytes) const {
  if (sink_) sink_("received " + std::to_string(bytes.size()) + ": " + kavro_host::escape_text(bytes));
}

void send(SerialPort& port, std::string_view bytes, const Trace& trace, Clock::time_point deadline) {
  // The time it was given, for the message: what was left of the exchange.
  const std::int64_t allowed =
      std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
  const std::size_t taken = port.write_all(bytes, deadline);
  trace.sent(bytes.substr(0, taken));
  const std::string seconds = kavro_host::thousandths_as_scale(allowed) + " s";
  const std::string why = "; the device is not reading what it is sent";
  if (taken < bytes.size()) {
    throw SendError("port " + port.name() + " took " + std::to_string(taken) + " of " + std::to_string(bytes.size()) +
                        " bytes in " + seconds + why,
                    taken, bytes.size());
  }
  if (!port.drain(deadline)) {
    throw SendError("port " + port.name() + " took all " + std::to_string(bytes.size()) +
                        " bytes but had not sent them within " + seconds + why,
                    taken, bytes.size());
  }
}

std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace) {
  return read_device_line(port, wait, trace, Clock::now() + wait.timeout);
}

std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace, Clock::time_point deadline) {
  kavro_host::SettingsLineReader reader;
  if (!wait.own_line.empty()) reader.expect_echo(wait.own_line, 1);
  if (!wait.request.empty()) send(port, wait.request, trace, deadline);
  std::size_t skips_not_named = 0;
  bool asked_again = false;
  char buffer[4096];
  while (true) {
    // A read begun at the deadline takes what waits and is the last: bytes
    // that came in time count even when this host wakes late, and a device
    // that keeps sending does not keep the wait open.
    const bool last_read = Clock::now() >= deadline;
    const std::size_t got = port.read_some(buffer, sizeof buffer, deadline);
    if (got == 0) break;
    const std::string_view chunk(buffer, got);
    trace.received(chunk);
    reader.feed(chunk);
    const std::vector<kavro_host::SkippedLine> skipped = reader.take_skipped();
    if (wait.skipped) {
      for (const kavro_host::SkippedLine& line : skipped) wait.skipped(kavro_host::skipped_line_sentence(line));
      if (reader.skips_not_held() > skips_not_named) {
        wait.skipped(kavro_host::more_skipped_sentence(reader.skips_not_held() - skips_not_named));
        skips_not_named = reader.skips_not_held();
      }
    }
    if (std::optional<std::string> line = reader.take_line()) return std::move(*line);
    // The first copy of the host's own line may be an echo; the device's
    // own copy is asked for again.
    if (last_read) break;
    if (reader.own_copies_seen() == 1 && !asked_again && !wait.request.empty()) {
      asked_again = true;
      send(port, wait.request, trace, deadline);
    }
  }
  std::string message = "no settings line from port " + port.name() + " within " +
                        kavro_host::thousandths_as_scale(wait.timeout.count()) + " s: " + reader.describe_arrivals();
  if (reader.bytes_seen() == 0) message += "; check the port, the baud rate and the request text";
  throw NoLineError(message, reader.bytes_seen(), reader.skipped_line_count(), reader.own_copies_seen());
}

}  // namespace kavro_serial
