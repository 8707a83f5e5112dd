// A JSON document as a small tree, for a fuzzer to look into a file the
// host read, through RapidJSON's event reader. RapidJSON's own tree, its
// writers and its buffers are not used: the packaged release does
// arithmetic on a null pointer the first time one of its stacks grows,
// which clang's UndefinedBehaviorSanitizer (the fuzz preset's) stops at;
// GCC's does not, so the tests of the asan preset may use them. Read in
// place, as the host reads the settings file, the event reader needs no
// stack.
#pragma once

#include <rapidjson/reader.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro_test {

struct JsonMember;

struct JsonTree {
  enum class Kind { Null, False, True, Number, String, Object, Array };
  Kind kind = Kind::Null;
  std::string text;  // a string's bytes, a number as written
  std::vector<JsonMember> members;
  std::vector<JsonTree> elements;

  // The first member of that name, or nullptr.
  const JsonTree* member(std::string_view name) const;
  bool has(std::string_view name) const { return member(name) != nullptr; }
  // That member, or a null value when there is none.
  const JsonTree& operator[](std::string_view name) const;
  bool is_string(std::string_view expected) const { return kind == Kind::String && text == expected; }
};

// Declared apart: a pair would need the tree complete inside itself.
struct JsonMember {
  std::string name;
  JsonTree value;
};

inline const JsonTree* JsonTree::member(std::string_view name) const {
  for (const JsonMember& entry : members) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

inline const JsonTree& JsonTree::operator[](std::string_view name) const {
  static const JsonTree kNone;
  const JsonTree* found = member(name);
  return found != nullptr ? *found : kNone;
}

namespace json_tree_detail {

class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  JsonTree root;

  bool Null() { return add({}); }
  bool Bool(bool truth) {
    JsonTree value;
    value.kind = truth ? JsonTree::Kind::True : JsonTree::Kind::False;
    return add(std::move(value));
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return add(scalar(JsonTree::Kind::Number, text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return add(scalar(JsonTree::Kind::String, text, length));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    open_.back()->members.push_back({std::string(text, length), JsonTree{}});
    return true;
  }
  bool StartObject() { return open(JsonTree::Kind::Object); }
  bool StartArray() { return open(JsonTree::Kind::Array); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  static JsonTree scalar(JsonTree::Kind kind, const char* text, rapidjson::SizeType length) {
    JsonTree value;
    value.kind = kind;
    value.text.assign(text, length);
    return value;
  }
  // Where the next value goes: the root, the member just named, or the
  // next element.
  JsonTree* slot() {
    if (open_.empty()) return &root;
    JsonTree& parent = *open_.back();
    if (parent.kind == JsonTree::Kind::Object) return &parent.members.back().value;
    return &parent.elements.emplace_back();
  }
  bool add(JsonTree value) {
    *slot() = std::move(value);
    return true;
  }
  bool open(JsonTree::Kind kind) {
    JsonTree* value = slot();
    value->kind = kind;
    open_.push_back(value);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<JsonTree*> open_;
};

}  // namespace json_tree_detail

// The tree of `json`, or nothing when it is no JSON (UTF-8 checked).
inline std::optional<JsonTree> parse_json_tree(std::string_view json) {
  // Read in place, and so written over; the zero bytes end it, and cover
  // the three bytes RapidJSON's UTF-8 check may take past a lead byte last.
  std::string buffer(json);
  buffer.append(3, '\0');
  rapidjson::InsituStringStream stream(buffer.data());
  json_tree_detail::Builder builder;
  rapidjson::Reader reader;
  constexpr unsigned kFlags =
      rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  // A zero byte would end the text early for RapidJSON; JSON holds none.
  if (json.find('\0') != std::string_view::npos || reader.Parse<kFlags>(stream, builder).IsError()) {
    return std::nullopt;
  }
  return std::move(builder.root);
}

}  // namespace kavro_test
