/*
 * Splits the joined reads into lines and judges each as Text, Good or Broken. The unfinished line
 * and the CR state carry over from read to read, so other cuts change a line's read index but not
 * its verdict.
 */
#include "line_rules_model.h"

#include "fuzz_host.h"

namespace fuzz_host {

namespace {

bool is_word_byte(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void decide(std::string_view line, RuleLine& ruled) {
  ruled.has_characters = !line.empty();
  const std::size_t prefix = line.rfind(kavro::kLinePrefix);
  if (prefix == std::string_view::npos) return;
  std::string_view candidate = line.substr(prefix);
  // Taken before trailing blanks are removed, so it counts them.
  ruled.candidate_length = candidate.size();
  while (!candidate.empty() && (candidate.back() == ' ' || candidate.back() == '\t')) candidate.remove_suffix(1);
  if (is_bare_settings_line(candidate)) {
    ruled.kind = RuleLine::Kind::Good;
    ruled.settings_line = std::string(candidate);
  } else if (prefix == 0 || !is_word_byte(line[prefix - 1])) {
    // A prefix inside a word stays Text, as in "xSP#1", while " SP#1" is Broken.
    ruled.kind = RuleLine::Kind::Broken;
  }
}

}  // namespace

std::vector<RuleLine> lines_by_the_rules(const std::vector<std::string_view>& reads) {
  std::vector<RuleLine> lines;
  std::string current;
  bool after_cr = false;
  for (std::size_t read = 0; read < reads.size(); ++read) {
    for (const char c : reads[read]) {
      // The CR already closed the line, so this LF adds none, even as the first byte of the next
      // read.
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c != '\r' && c != '\n') {
        current += c;
        continue;
      }
      RuleLine line;
      line.number = lines.size() + 1;
      line.read = read;
      line.ended = true;
      decide(current, line);
      lines.push_back(std::move(line));
      current.clear();
    }
  }
  // "a\r\n" gives one line and "a\r\nb" two, the second with ended false.
  if (!current.empty()) {
    RuleLine line;
    line.number = lines.size() + 1;
    line.read = reads.empty() ? 0 : reads.size() - 1;
    decide(current, line);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace fuzz_host
