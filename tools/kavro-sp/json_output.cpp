#include "json_output.h"

#include <nlohmann/json.hpp>

#include "text_output.h"

namespace kavro_sp {

namespace {

// Each byte as the code point of the same value, in UTF-8, which is what
// the JSON library expects of its strings.
std::string bytes_as_utf8(std::string_view bytes) {
  std::string utf8;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

constexpr int kIndent = 2;
constexpr bool kEscapeAllButAscii = true;

}  // namespace

std::string show_json(const Snapshot& snapshot, const RecordBytes& record, bool show_secrets) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  const std::vector<Setting>& settings = all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const std::string key(settings[i].key);
    if (settings[i].kind == SettingKind::Text) {
      const std::string& text = std::get<std::string>(snapshot[i]);
      const bool masked = settings[i].secret && !show_secrets && !text.empty();
      object[key] = masked ? std::string(kSecretMask) : bytes_as_utf8(text);
    } else {
      object[key] = std::get<std::int64_t>(snapshot[i]);
    }
  }
  // The bytes no key reaches, as hexadecimal digits in record order.
  object[std::string(kReservedName)] = reserved_hex(record);
  return object.dump(kIndent, ' ', kEscapeAllButAscii) + '\n';
}

}  // namespace kavro_sp
