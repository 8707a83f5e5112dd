#include "host/line_reader.h"

#include "host/line_check.h"
#include "line/line_format.h"

namespace kavro_host {

namespace {

std::string count_of(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How many of the last bytes of `held` may be the start of a prefix that
// the next bytes complete.
std::size_t prefix_start_length(std::string_view held) {
  for (std::size_t length = kavro::kLinePrefix.size() - 1; length > 0; --length) {
    if (held.size() >= length && held.substr(held.size() - length) == kavro::kLinePrefix.substr(0, length)) {
      return length;
    }
  }
  return 0;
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
    hold(chunk.substr(0, end));
    if (end == std::string_view::npos) return;
    end_line();
    chunk.remove_prefix(end + 1);
  }
}

void SettingsLineReader::hold(std::string_view piece) {
  // A slice at a time, so that what is held never passes twice the longest
  // line however large the port's read.
  while (!piece.empty()) {
    const std::string_view slice = piece.substr(0, kLongestLine);
    piece.remove_prefix(slice.size());
    current_.append(slice);
    if (current_.size() <= kLongestLine) continue;
    // Too long to be a settings line: the line is dropped up to its last
    // prefix, wherever that arrived, if what follows it still fits; else
    // all of it but the bytes that may begin a prefix the next read ends.
    std::size_t keep_from = current_.rfind(kavro::kLinePrefix);
    const bool at_prefix = keep_from != std::string::npos && current_.size() - keep_from <= kLongestLine;
    if (!at_prefix) keep_from = current_.size() - prefix_start_length(current_);
    junk_bytes_ += keep_from > junk_counted_ ? keep_from - junk_counted_ : 0;
    junk_counted_ = junk_counted_ > keep_from ? junk_counted_ - keep_from : 0;
    current_.erase(0, keep_from);
    if (!at_prefix) {
      // Junk unless a prefix grows out of them: counted now, taken back then.
      junk_bytes_ += current_.size() - junk_counted_;
      junk_counted_ = current_.size();
    }
  }
}

void SettingsLineReader::end_line() {
  std::string line;
  line.swap(current_);
  // The line's first bytes may be counted as junk already (see hold());
  // what follows counts the whole line afresh.
  junk_bytes_ -= junk_counted_;
  junk_counted_ = 0;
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
  if (completed_.size() >= kHeldLines) return;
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

}  // namespace kavro_host
