#include "platform/console/key_decoder.h"

#include <curses.h>

#include "platform/codepage/cp437.h"
#include "platform/console/key_table.h"

namespace {

constexpr int Escape = 27;
constexpr unsigned char CtrlTwoScan = 3;  // Ctrl+2 (Ctrl+@) gives character 0

bool IsCharacter(std::span<const TerminalInput> input, std::size_t at) {
  return at < input.size() && !input[at].IsKeyCode;
}

// The Alt key of the character typed after Esc, 0 when there is none.
unsigned char AltScanOf(int character) {
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  for (const AltScan& alt : AltKeyScans()) {
    if (alt.Character == character) return alt.Scan;
  }
  return 0;
}

// A CSI (Esc [) or SS3 (Esc O) sequence that terminfo did not decode,
// starting at the character after the introducer: a plain cursor key is
// still that key; anything else is dropped whole rather than typed.
std::string LooseSequenceKey(std::span<const TerminalInput> input, std::size_t& at,
                             int introducer) {
  const std::size_t start = at;
  if (introducer == '[') {
    while (IsCharacter(input, at) && input[at].Value >= 0x20 && input[at].Value <= 0x3F) ++at;
  }
  if (!IsCharacter(input, at) || input[at].Value < 0x40 || input[at].Value > 0x7E) return {};
  const int final = input[at++].Value;
  if (at - start != 1) return {};
  for (const SequenceScan& key : CursorKeySequenceScans()) {
    if (key.Final == final) return ExtendedKeyString(key.Scan);
  }
  return {};
}

std::string KeyCodeKey(int keyCode, const KeyCodeScans& scans) {
  if (keyCode == KEY_ENTER) return "\r";
  if (keyCode == KEY_BACKSPACE) return "\b";
  const auto found = scans.find(keyCode);
  return found == scans.end() ? std::string() : ExtendedKeyString(found->second);
}

std::string CharacterKey(int character) {
  if (character == 0) return ExtendedKeyString(CtrlTwoScan);
  if (character == 0x7F) return "\b";  // what most terminals send for Backspace
  if (character < 0x80) return std::string(1, static_cast<char>(character));
  const auto byte = Cp437ByteOf(static_cast<char32_t>(character));
  // Only the code page's upper half can be typed; its control glyphs cannot.
  if (!byte || *byte < 0x80) return {};
  return std::string(1, static_cast<char>(*byte));
}

// The key that starts at `at`, moving `at` past what it takes; empty when
// that input gives no key.
std::string NextKey(std::span<const TerminalInput> input, std::size_t& at,
                    const KeyCodeScans& scans) {
  const TerminalInput item = input[at++];
  if (item.IsKeyCode) return KeyCodeKey(item.Value, scans);
  if (item.Value != Escape || !IsCharacter(input, at)) return CharacterKey(item.Value);
  const int next = input[at].Value;
  if ((next == '[' || next == 'O') && IsCharacter(input, at + 1)) {
    at += 1;
    return LooseSequenceKey(input, at, next);
  }
  if (const unsigned char alt = AltScanOf(next); alt != 0) {
    ++at;
    return ExtendedKeyString(alt);
  }
  return CharacterKey(Escape);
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

std::vector<std::string> DecodeKeys(std::span<const TerminalInput> input,
                                    const KeyCodeScans& scans) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at < input.size()) {
    std::string key = NextKey(input, at, scans);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

std::string ExtendedKeyString(unsigned char scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}
