// Reading a settings file (json_format.h) back: set --from and new --from
// apply it as a patch over a record, and so does the page's import. Every
// problem of the file is found in one pass and reported together, each
// naming the file and the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_error.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"

namespace kavro_host {

struct SettingsFile {
  struct Value {
    const Setting* setting;
    SettingValue value;  // a text's bytes, unescaped
  };
  struct Bytes {
    const RecordField* field;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Value> values;  // a masked secret is left out: it keeps the record's
  std::vector<Bytes> record_bytes;
};

// The longest settings file read: one holds a few kilobytes, so anything
// far beyond is not one, and is refused before it fills memory.
inline constexpr std::size_t kLongestSettingsFile = 1 << 20;

// What is said of a longer file, after its name.
std::string longer_than_a_settings_file();

// The deepest nesting of objects and arrays read. A settings file nests
// three deep (the document, its settings, a masked secret); anything far
// deeper is not one, and is refused before it costs a reader its stack.
inline constexpr std::size_t kDeepestSettingsFile = 16;

// The problems of one file listed in full; beyond them they are counted.
// A file at the size limit may hold a hundred thousand wrong keys, and no
// one reads that many messages: the first few show what is wrong.
inline constexpr std::size_t kListedFileProblems = 20;

// One problem of a settings file: where it lies and what is wrong there.
struct FileProblem {
  // A setting's key, "record_bytes.FIELD", a member of the document, or ""
  // for the file as a whole.
  std::string member;
  // The rest of a sentence about `member` ("unknown key (did you mean
  // \"timezone\"?)"), or about the file. It quotes no value of a text: a
  // password may stand there.
  std::string what;
  Hint hint = Hint::None;
};

// A file's problems in the order of the file, the first
// kListedFileProblems in full and the rest counted.
struct FileProblems {
  std::vector<FileProblem> listed;
  std::size_t unlisted = 0;
  Hint hint = Hint::None;

  void add(std::string member, std::string what, Hint line_hint = Hint::None);
  // True once further problems are only counted, so that what they would
  // say need not be worked out (the closest key of each).
  bool full() const { return listed.size() >= kListedFileProblems; }
  bool empty() const { return listed.empty() && unlisted == 0; }
};

// Parses the file's text; the result holds only what was valid.
SettingsFile parse_settings_file(std::string_view text, FileProblems& problems);

// Writes the file over the record the library holds: its record bytes
// first, then every setting whose value differs from what the record reads
// by then. A value equal to the record's is left alone, so a field whose
// bytes the record bytes gave (a text that fills its field, a float that
// thousandths do not reach) keeps them. Values the library cannot take (a
// text too long for its field) are added to `problems`, and the record is
// unusable then: a host that must change nothing on a problem applies over
// a copy, or loads its record back.
void apply_settings_file(const SettingsFile& file, FileProblems& problems);

// The problems as sentences beginning with `name` (the file as the user
// knows it): 'NAME: "KEY": WHAT', then "NAME: N more problems, not listed"
// when some were only counted.
void add_file_problems(const FileProblems& problems, const std::string& name, Problems& found);

// The same two steps with the problems as sentences, appended to `found`.
SettingsFile parse_settings_file(std::string_view text, const std::string& name, Problems& found);
void apply_settings_file(const SettingsFile& file, const std::string& name, Problems& found);

}  // namespace kavro_host
