/*
 * Parses one line of flat JSON in a single forward pass. ParseFlatObject walks the members, String
 * reads keys and texts, and Value chooses the kind from the first characters; they share a Reader,
 * whose At is the next unread byte. The first thing that does not fit makes each of them return
 * false up to the caller, who may then find earlier members already in the object.
 */
#include "check/soak/flat_json.h"

#include <charconv>

namespace sharelock::check {

namespace {

// At never passes the end of Text, which substr relies on, as it throws beyond it. Text is a view,
// so the line must outlive the Reader.
struct Reader {
  std::string_view Text;
  std::size_t At = 0;

  void SkipBlanks() {
    while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\r')) ++At;
  }
  bool Take(char c) {
    SkipBlanks();
    if (At >= Text.size() || Text[At] != c) return false;
    ++At;
    return true;
  }
  bool Peek(char c) {
    SkipBlanks();
    return At < Text.size() && Text[At] == c;
  }
};

// 0xE9 takes two bytes: 0xC0 | 3 is C3, and 0x80 | 0x29 is A9. Escape keeps lone surrogates from
// getting here.
void PutUtf8(std::string& into, std::uint32_t code) {
  if (code < 0x80) {
    into += static_cast<char>(code);
  } else if (code < 0x800) {
    into += static_cast<char>(0xC0 | (code >> 6));
    into += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    into += static_cast<char>(0xE0 | (code >> 12));
    into += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    into += static_cast<char>(0xF0 | (code >> 18));
    into += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    into += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool Hex4(Reader& reader, std::uint32_t& code) {
  if (reader.At + 4 > reader.Text.size()) return false;
  const char* first = reader.Text.data() + reader.At;
  const auto [end, error] = std::from_chars(first, first + 4, code, 16);
  reader.At += 4;
  // from_chars stops quietly at the first character that is no hex digit, so "12G4" is caught only
  // by comparing the end.
  return error == std::errc() && end == first + 4;
}

bool Escape(Reader& reader, std::string& text) {
  if (reader.At >= reader.Text.size()) return false;
  const char c = reader.Text[reader.At++];
  static constexpr std::string_view From = "\"\\/bfnrt";
  // From and To pair up by position: n is at index 5 in From, and the line feed at index 5 in To.
  static constexpr std::string_view To = "\"\\/\b\f\n\r\t";
  if (const std::size_t i = From.find(c); i != std::string_view::npos) {
    text += To[i];
    return true;
  }
  if (c != 'u') return false;
  std::uint32_t code = 0;
  if (!Hex4(reader, code)) return false;
  if (code >= 0xD800 && code < 0xDC00) {
    std::uint32_t low = 0;
    if (reader.Text.substr(reader.At, 2) != "\\u") return false;
    reader.At += 2;
    if (!Hex4(reader, low) || low < 0xDC00 || low >= 0xE000) return false;
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  } else if (code >= 0xDC00 && code < 0xE000) {
    return false;
  }
  PutUtf8(text, code);
  return true;
}

bool String(Reader& reader, std::string& text) {
  if (!reader.Take('"')) return false;
  text.clear();
  while (reader.At < reader.Text.size()) {
    const char c = reader.Text[reader.At++];
    if (c == '"') return true;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      text += c;
    } else if (!Escape(reader, text)) {
      return false;
    }
  }
  return false;
}

bool Value(Reader& reader, FlatValue& value) {
  reader.SkipBlanks();
  const std::string_view rest = reader.Text.substr(reader.At);
  if (rest.starts_with("null")) {
    reader.At += 4;
    value.Type = FlatValue::Kind::Null;
    return true;
  }
  if (reader.Peek('"')) {
    value.Type = FlatValue::Kind::Text;
    return String(reader, value.Text);
  }
  if (reader.Take('[')) {
    value.Type = FlatValue::Kind::Texts;
    if (reader.Take(']')) return true;
    do {
      if (!String(reader, value.Texts.emplace_back())) return false;
    } while (reader.Take(','));
    return reader.Take(']');
  }
  value.Type = FlatValue::Kind::Number;
  const char* first = rest.data();
  const auto [end, error] = std::from_chars(first, first + rest.size(), value.Number);
  if (error != std::errc() || end == first) return false;
  reader.At += static_cast<std::size_t>(end - first);
  // from_chars reads 1.5 as 1 and stops at the point; this refuses it as a fraction.
  return reader.At >= reader.Text.size() ||
         (reader.Text[reader.At] != '.' && reader.Text[reader.At] != 'e' &&
          reader.Text[reader.At] != 'E');
}

}  // namespace

bool ParseFlatObject(std::string_view line, FlatObject& object) {
  object.clear();
  Reader reader{line};
  if (!reader.Take('{')) return false;
  if (!reader.Take('}')) {
    do {
      std::string key;
      if (!String(reader, key) || !reader.Take(':')) return false;
      FlatValue value;
      if (!Value(reader, value)) return false;
      // A repeated key keeps its last value.
      object.insert_or_assign(std::move(key), std::move(value));
    } while (reader.Take(','));
    if (!reader.Take('}')) return false;
  }
  reader.SkipBlanks();
  return reader.At == line.size();
}

}  // namespace sharelock::check
