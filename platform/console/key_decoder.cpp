#include "platform/console/key_decoder.h"

#include <curses.h>

#include <algorithm>
#include <cwchar>

#include "platform/codepage/cp437.h"
#include "platform/console/key_table.h"

using namespace sharelock::codepage;

namespace sharelock::console {

namespace {

constexpr char Escape = 27;
constexpr unsigned char CtrlTwoScan = 3;  // Ctrl+2 (Ctrl+@) gives character 0
// A sequence still arriving is waited for only this long: a flood of
// parameter bytes is decoded as it stands rather than kept.
constexpr std::size_t LongestSequence = 64;

bool IsParameter(char byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinal(char byte) { return byte >= 0x40 && byte <= 0x7E; }

// The Alt key of the character typed after Esc, 0 when there is none.
unsigned char AltScanOf(char character) {
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  for (const AltScan& alt : AltKeyScans()) {
    if (alt.Character == character) return alt.Scan;
  }
  return 0;
}

std::string KeyCodeKey(int keyCode, const KeyCodeScans& scans) {
  if (keyCode == KEY_ENTER) return "\r";
  if (keyCode == KEY_BACKSPACE) return "\b";
  const auto found = scans.find(keyCode);
  return found == scans.end() ? std::string() : ExtendedKeyString(found->second);
}

std::string CharacterKey(char32_t character) {
  if (character == 0) return ExtendedKeyString(CtrlTwoScan);
  if (character == 0x7F) return "\b";  // what most terminals send for Backspace
  if (character < 0x80) return std::string(1, static_cast<char>(character));
  const auto byte = Cp437ByteOf(character);
  // Only the code page's upper half can be typed; its control glyphs cannot.
  if (!byte || *byte < 0x80) return {};
  return std::string(1, static_cast<char>(*byte));
}

// The length of the longest key string that `rest` starts with (0: none)
// and its code; `longer` tells whether all of `rest` is the start of a
// longer key string.
std::size_t KeyStringAt(std::string_view rest, const TerminalKeys& keys, int& code, bool& longer) {
  auto next = keys.Codes.lower_bound(rest);
  if (next != keys.Codes.end() && next->first == rest) ++next;
  longer = next != keys.Codes.end() && next->first.starts_with(rest);
  std::size_t found = 0;
  for (std::size_t length = 1; length <= std::min(rest.size(), keys.Longest); ++length) {
    const auto key = keys.Codes.find(rest.substr(0, length));
    if (key != keys.Codes.end()) {
      found = length;
      code = key->second;
    }
  }
  return found;
}

// A CSI (Esc [) or SS3 (Esc O) sequence that is none of the terminal's key
// strings: a plain cursor key is still that key (the terminal sent the
// other cursor-key mode's form); anything else is dropped whole rather than
// typed. `rest` starts with the introducer's Esc; `used` is what it takes.
std::string LooseSequenceKey(std::string_view rest, std::size_t& used) {
  std::size_t at = 2;
  if (rest[1] == '[') {
    while (at < rest.size() && IsParameter(rest[at])) ++at;
  }
  used = at;
  if (at == rest.size() || !IsFinal(rest[at])) return {};
  const char final = rest[at];
  used = at + 1;
  if (at != 2) return {};
  for (const SequenceScan& key : CursorKeySequenceScans()) {
    if (key.Final == final) return ExtendedKeyString(key.Scan);
  }
  return {};
}

// What starts with Esc and is no key string: a sequence, an Alt key, or
// Esc itself. False while what has come may still grow into another key.
bool EscapeKey(std::string_view rest, bool complete, std::size_t& used, std::string& key) {
  if (rest.size() == 1) {
    if (!complete) return false;
    used = 1;
    key = std::string(1, Escape);
    return true;
  }
  const char next = rest[1];
  if ((next == '[' || next == 'O') && rest.size() > 2) {
    std::size_t end = 2;
    if (next == '[') {
      while (end < rest.size() && IsParameter(rest[end])) ++end;
    }
    if (end == rest.size() && !complete && rest.size() < LongestSequence) return false;
    key = LooseSequenceKey(rest, used);
    return true;
  }
  if ((next == '[' || next == 'O') && !complete) return false;
  if (const unsigned char alt = AltScanOf(next); alt != 0) {
    used = 2;
    key = ExtendedKeyString(alt);
    return true;
  }
  used = 1;
  key = std::string(1, Escape);
  return true;
}

// A character of more than one byte, or of the upper half of a one-byte
// locale; bytes the locale cannot decode give nothing.
bool MultibyteKey(std::string_view rest, bool complete, std::size_t& used, std::string& key) {
  std::mbstate_t state{};
  wchar_t character = 0;
  const std::size_t length = std::mbrtowc(&character, rest.data(), rest.size(), &state);
  if (length == static_cast<std::size_t>(-2) && !complete) return false;
  if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
    used = 1;
    return true;
  }
  used = std::max<std::size_t>(length, 1);
  key = CharacterKey(static_cast<char32_t>(character));
  return true;
}

// The key that `rest` starts with (empty when those bytes give none) and
// the bytes it takes; false when they may be the start of a longer key.
bool NextKey(std::string_view rest, const TerminalKeys& keys, bool complete, std::size_t& used,
             std::string& key) {
  const auto first = static_cast<unsigned char>(rest[0]);
  if (keys.Starts[first]) {
    int code = 0;
    bool longer = false;
    const std::size_t length = KeyStringAt(rest, keys, code, longer);
    if (longer && !complete) return false;
    if (length > 0) {
      used = length;
      key = KeyCodeKey(code, keys.Scans);
      return true;
    }
  }
  if (first == Escape) return EscapeKey(rest, complete, used, key);
  if (first < 0x80) {
    used = 1;
    key = CharacterKey(first);
    return true;
  }
  return MultibyteKey(rest, complete, used, key);
}

}  // namespace

KeyCodeScans MakeKeyCodeScans(const std::function<int(const char*)>& codeOf) {
  KeyCodeScans scans;
  for (const KeyCodeScan& key : FixedKeyCodeScans()) scans[key.KeyCode] = key.Scan;
  for (const CapabilityScan& key : ModifiedKeyScans()) {
    const int code = codeOf(key.Capability);
    if (code > 0) scans[code] = key.Scan;
  }
  return scans;
}

TerminalKeys MakeTerminalKeys(std::span<const TerminalKeyString> strings, KeyCodeScans scans) {
  TerminalKeys keys;
  for (const TerminalKeyString& string : strings) {
    if (string.Bytes.empty()) continue;
    keys.Codes.emplace(string.Bytes, string.KeyCode);
    keys.Starts.set(static_cast<unsigned char>(string.Bytes[0]));
    keys.Longest = std::max(keys.Longest, string.Bytes.size());
  }
  keys.Scans = std::move(scans);
  return keys;
}

DecodedKeys DecodeKeys(std::string_view bytes, const TerminalKeys& keys, bool complete) {
  DecodedKeys decoded;
  while (decoded.Used < bytes.size()) {
    std::size_t used = 0;
    std::string key;
    if (!NextKey(bytes.substr(decoded.Used), keys, complete, used, key)) break;
    decoded.Used += used;
    if (!key.empty()) decoded.Keys.push_back(std::move(key));
  }
  return decoded;
}

std::string ExtendedKeyString(unsigned char scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

}  // namespace sharelock::console
