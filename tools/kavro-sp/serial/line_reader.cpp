#include "serial/line_reader.h"

#include "line/line_format.h"
#include "line_input.h"

namespace kavro_sp::serial {

namespace {

std::string count_of(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void SettingsLineReader::expect_echo(std::string_view own_line, std::size_t own_copies_to_ignore) {
  own_line_ = own_line;
  own_copies_to_ignore_ = own_copies_to_ignore;
  own_copies_seen_ = 0;
}

void SettingsLineReader::feed(std::string_view chunk) {
  bytes_seen_ += chunk.size();
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (current_.size() + piece.size() <= kLongestLine) {
      current_.append(piece);
    } else {
      // Too long to be a settings line: what is held is dropped, and the
      // line starts again at the last prefix in the new bytes, if any.
      const std::size_t start = piece.rfind(kavro::kLinePrefix);
      const bool restart = start != std::string_view::npos && piece.size() - start <= kLongestLine;
      junk_bytes_ += current_.size() + (restart ? start : piece.size());
      current_.assign(restart ? piece.substr(start) : std::string_view());
    }
    if (end == std::string_view::npos) return;
    end_line();
    chunk.remove_prefix(end + 1);
  }
}

void SettingsLineReader::end_line() {
  std::string line;
  line.swap(current_);
  // CR LF is the device's line end; LF alone ends a line as well.
  std::size_t line_end_bytes = 1;
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
    ++line_end_bytes;
  }
  // Noise before the prefix on the same line (a boot message, bytes of a
  // line cut off by a reset) is not part of it. The last prefix is the
  // line that was finished.
  const std::size_t start = line.rfind(kavro::kLinePrefix);
  if (start == std::string::npos) {
    junk_bytes_ += line.size() + line_end_bytes;
    return;
  }
  junk_bytes_ += start;
  const std::string_view candidate = std::string_view(line).substr(start);
  if (const std::optional<std::string> fault = diagnose_settings_line(candidate)) {
    junk_bytes_ += candidate.size() + line_end_bytes;
    ++skipped_count_;
    if (skipped_.size() < kRememberedSkips) skipped_.push_back({candidate.size(), *fault});
    return;
  }
  if (!own_line_.empty() && candidate == own_line_ && own_copies_seen_++ < own_copies_to_ignore_) return;
  if (completed_.size() >= kHeldLines) {
    ++dropped_lines_;
    return;
  }
  completed_.emplace_back(candidate);
}

std::optional<std::string> SettingsLineReader::take_line() {
  if (completed_.empty()) return std::nullopt;
  std::string line = std::move(completed_.front());
  completed_.pop_front();
  return line;
}

std::size_t SettingsLineReader::partial_line_characters() const {
  const std::size_t start = current_.rfind(kavro::kLinePrefix);
  return start == std::string::npos ? 0 : current_.size() - start;
}

std::string SettingsLineReader::describe_arrivals() const {
  if (bytes_seen_ == 0) return "nothing arrived at all";
  std::string text;
  const std::size_t partial = partial_line_characters();
  if (partial != 0) {
    text = "a partial settings line arrived (" + count_of(partial, "character", "characters") + " of " +
           std::to_string(kavro::kLineDigitsEnd) + ")";
  } else if (skipped_count_ != 0) {
    text = count_of(skipped_count_, "line", "lines") + " beginning with \"" + std::string(kavro::kLinePrefix) +
           "\" arrived, none a valid settings line";
  } else if (own_copies_seen_ != 0) {
    text = "only the line sent came back (" + count_of(own_copies_seen_, "copy", "copies") +
           "): a port or device that echoes, or a device that answered once";
  } else {
    return "only junk arrived (" + count_of(bytes_seen_, "byte", "bytes") + ", no settings line)";
  }
  return text + "; " + count_of(bytes_seen_, "byte", "bytes") + " in all";
}

}  // namespace kavro_sp::serial
