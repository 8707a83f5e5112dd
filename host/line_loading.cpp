/*
 * Picks a settings line out of a scan report and hands it to the library, which answers through
 * callbacks. What was passed over on the way becomes notices for the user; having no usable line
 * becomes an Error. The callbacks leave their text in two strings shared by the whole file,
 * emptied before each call and read right after it, so calls into these functions must not
 * overlap.
 */
#include "host/line_loading.h"

#include "KAVRO_USBinterface.h"
#include "host/host_error.h"
#include "line/line_format.h"
#include "settings/field_tables.h"

namespace kavro_host {

namespace {

// The callback receives nothing but the text, so the answer has to land outside any caller's
// frame. A null answer counts as an empty one.
std::string parse_answer;
void KAVRO_CALL take_answer(const char* text) { parse_answer = text != nullptr ? text : ""; }

std::string line_answer;
void KAVRO_CALL take_line(const char* text) { line_answer = text != nullptr ? text : ""; }

// Hands `line` to the library and says whether it took it.
bool library_accepts(const std::string& line) {
  // Without this, an "OK" left from an earlier line would count for this one if the library gave
  // no answer.
  parse_answer.clear();
  parseSP(line.c_str(), take_answer);
  return parse_answer == "OK";
}

std::string count_of(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void load_scanned_line(const ScanReport& report, const std::string& name, LinePick pick,
                       std::vector<std::string>& notices) {
  // The pick decides which end of the report is used; with no good line, either choice ends in an
  // Error below.
  const std::optional<GoodLine>& chosen = pick == LinePick::First ? report.first : report.last;
  if (!chosen) {
    if (report.broken.empty()) {
      throw Error(name + ": no line beginning with \"" + std::string(kavro::kLinePrefix) + "\"" +
                  (report.unmarked_utf16 ? " (it looks like UTF-16 without a byte-order mark; save it as UTF-8, "
                                           "or as UTF-16 with one)"
                                         : ""));
    }
    // The first broken line is described in full and the others only counted: with four broken
    // lines the message ends in "and 3 more broken settings lines, none good".
    const BrokenLine& broken = report.broken.front();
    std::string message = name + ", line " + std::to_string(broken.line_number) + ": " + broken.fault;
    if (report.broken_lines > 1) {
      message += " (and " +
                 count_of(report.broken_lines - 1, "more broken settings line", "more broken settings lines") +
                 ", none good)";
    }
    throw Error(message);
  }

  // A broken line before the one taken is most often a transfer the device
  // aborted and sent again: worth a word, not a failure. With --last every
  // broken line is named, since one newer than the line taken may be the
  // newest settings.
  std::uint64_t named = 0;
  // Stopping at the first later line relies on the broken lines standing in the order of their
  // line numbers.
  for (const BrokenLine& broken : report.broken) {
    if (pick == LinePick::First && broken.line_number > chosen->line_number) break;
    notices.push_back(name + ", line " + std::to_string(broken.line_number) + ": skipped: " + broken.fault);
    ++named;
  }
  // The report may count more broken lines than it holds. With 3 held of 5 and all 3 named, one
  // notice covers the other 2; if the loop stopped early, nothing is added.
  if (named == report.broken.size() && report.broken_lines > report.broken.size()) {
    notices.push_back(name + ": " +
                      count_of(report.broken_lines - report.broken.size(), "more broken settings line",
                               "more broken settings lines") +
                      " skipped");
  }

  if (report.different_lines > 1) {
    // A count that reaches the limit is worded as a lower bound: with a limit of 10 it would read
    // "more than 9".
    const std::string how_many = report.different_lines >= kDifferentLinesCounted
                                     ? "more than " + std::to_string(kDifferentLinesCounted - 1)
                                     : std::to_string(report.different_lines);
    std::string notice = name + " holds " + how_many + " different settings lines; ";
    if (pick == LinePick::First) {
      notice += "using the first, line " + std::to_string(report.first->line_number) + " (the newest is line " +
                std::to_string(report.last->line_number) + ")";
    } else {
      notice += "using the newest, line " + std::to_string(report.last->line_number);
    }
    notices.push_back(notice);
  }

  const std::string where = name + ", line " + std::to_string(chosen->line_number) + ": ";
  // The notices are already appended when this throws, so a caller can still show them.
  if (!library_accepts(chosen->text)) throw Error(where + "the library refused the settings line");
}

void load_settings_line(std::string_view input, const std::string& name, LinePick pick,
                        std::vector<std::string>& notices) {
  // The whole input is scanned even when the first line is wanted, because the notice about
  // different lines also names the newest.
  LogScanner scanner(LogScanner::Until::End);
  scanner.feed(input);
  scanner.finish();
  load_scanned_line(scanner.report(), name, pick, notices);
}

void load_exact_line(std::string_view line, const std::string& name) {
  if (!library_accepts(std::string(line))) throw Error(name + ": the library refused the settings line");
}

void load_zeroed_record() {
  // Two digits stand for one byte, so this is a full-length line whose every record byte is zero.
  // It replaces the library's record through the same parser as any other line.
  const std::string zeroed = std::string(kavro::kLinePrefix) + std::string(kavro::kLineDigits, '0');
  if (!library_accepts(zeroed)) throw Error("the library refused the line of the zeroed record");
}

std::string built_settings_line() {
  // Emptied first, so a library that never calls back fails the length check instead of returning
  // the previous line. Only the length is checked, not the content.
  line_answer.clear();
  GetData(std::string(kavro::kSettingsLineKey).c_str(), take_line);
  if (line_answer.size() != kavro::kLineLength) throw Error("the library built no settings line");
  return line_answer;
}

}  // namespace kavro_host
