#include "serial/link.h"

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

void send(SerialPort& port, std::string_view bytes, const Trace& trace) {
  trace.sent(bytes);
  port.write_all(bytes);
}

std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace) {
  const Clock::time_point deadline = Clock::now() + wait.timeout;
  kavro_host::SettingsLineReader reader;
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
    if (wait.skipped) {
      for (; skipped_reported < reader.skipped_lines().size(); ++skipped_reported) {
        const kavro_host::SkippedLine& skipped = reader.skipped_lines()[skipped_reported];
        wait.skipped("skipped a line of " + std::to_string(skipped.characters) + " characters: " + skipped.reason);
      }
    }
    if (std::optional<std::string> line = reader.take_line()) return std::move(*line);
    // The first copy of the host's own line may be an echo; the device's
    // own copy is asked for again.
    if (reader.own_copies_seen() == 1 && !asked_again && !wait.request.empty()) {
      asked_again = true;
      send(port, wait.request, trace);
    }
  }
  std::string message = "no settings line from port " + port.name() + " within " +
                        kavro_host::thousandths_as_scale(wait.timeout.count()) + " s: " + reader.describe_arrivals();
  if (reader.bytes_seen() == 0) message += "; check the port, the baud rate and the request text";
  throw NoLineError(message, reader.bytes_seen(), reader.skipped_line_count(), reader.own_copies_seen());
}

}  // namespace kavro_serial
