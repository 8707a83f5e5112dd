/*
 * Reads and replaces the library's whole record as raw bytes, and finds the fields that a rebuild
 * from settings alone gets wrong. Reading goes through a callback into one shared buffer; loading
 * turns the bytes into a line of hexadecimal digits for the library's parser. The comparison uses
 * both: it zeroes the library's record, writes the settings over it, reads the result back and
 * loads the caller's image again, so the library's state changes along the way.
 */
#include "host/record_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KAVRO_USBinterface.h"
#include "host/line_loading.h"
#include "line/line_format.h"

namespace kavro_host {

namespace {

std::vector<RecordField> collect_fields() {
  std::vector<RecordField> fields;
  fields.push_back({kReservedFieldName, kReservedOffset, kReservedWidth, nullptr});
  // The stored pointers stay good because all_settings() returns one static list that is never
  // changed once built.
  for (const Setting& setting : all_settings())
    fields.push_back({setting.key, setting.offset, setting.width, &setting});
  return fields;
}

RecordImage record_answer;
// Copies by size, not up to a terminator, as a record may contain zero bytes. A null answer leaves
// the buffer alone.
void KAVRO_CALL take_record(const char* record) {
  if (record != nullptr) std::memcpy(record_answer.data(), record, record_answer.size());
}

}  // namespace

const std::vector<RecordField>& record_fields() {
  static const std::vector<RecordField> fields = collect_fields();
  return fields;
}

const RecordField* find_record_field(std::string_view name) {
  for (const RecordField& field : record_fields()) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string hex_digits(const std::uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

RecordImage current_record() {
  // Without this, a call that brings no answer would hand back the previous record.
  record_answer.fill(0);
  GetData("version", take_record);
  return record_answer;
}

void load_record(const RecordImage& image) {
  load_exact_line(std::string(kavro::kLinePrefix) + hex_digits(image.data(), image.size()), "the record");
}

std::vector<const RecordField*> fields_settings_do_not_carry(const RecordImage& image, const Snapshot& snapshot) {
  // Starting from zeros lets bytes that no setting writes show up as differences.
  load_zeroed_record();
  const std::vector<Setting>& settings = all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    // A text that fills its field has no terminator; no key can write it.
    const bool writable =
        settings[i].kind != SettingKind::Text || std::get<std::string>(snapshot[i]).size() < settings[i].width;
    if (writable) write_setting(settings[i], snapshot[i]);
  }
  const RecordImage rebuilt = current_record();
  load_record(image);

  std::vector<const RecordField*> fields;
  for (const RecordField& field : record_fields()) {
    if (std::memcmp(image.data() + field.offset, rebuilt.data() + field.offset, field.width) != 0) {
      fields.push_back(&field);
    }
  }
  return fields;
}

std::vector<std::string> exactness_notes(const RecordImage& image, const Snapshot& snapshot) {
  std::vector<std::string> notes(snapshot.size());
  const std::vector<Setting>& settings = all_settings();
  for (const RecordField* field : fields_settings_do_not_carry(image, snapshot)) {
    if (field->setting == nullptr || field->setting->kind != SettingKind::Thousandths) continue;
    float stored = 0;
    std::memcpy(&stored, image.data() + field->offset, sizeof stored);
    // The fewest digits that read back as the same float.
    char text[64];
    // Nine significant digits tell any two floats apart, so the loop need not go further; 0.1f
    // already stops at six with "0.1".
    for (int digits = 6; digits <= 9; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(stored));
      if (std::strtof(text, nullptr) == stored) break;
    }
    // The pointer's distance from the list's start is the setting's index, which is its place in
    // the snapshot too.
    notes[static_cast<std::size_t>(field->setting - settings.data())] =
        std::string("(the record holds the float ") + text + ", which no whole number of thousandths gives)";
  }
  return notes;
}

}  // namespace kavro_host
