#pragma once

// The terminal's bytes to PC key strings: one character, or character 0
// and the scan code of an extended key. The terminal's key strings (from
// terminfo, as ncurses knows them) come in as data, so decoding is pure.

#include <bitset>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sharelock::console {

// ncurses key code to scan code.
using KeyCodeScans = std::unordered_map<int, unsigned char>;

// The fixed key codes plus those ncurses allocated at run time for this
// terminal; `codeOf` gives the code of a terminfo key capability, or 0 when
// the terminal has none.
KeyCodeScans MakeKeyCodeScans(const std::function<int(const char*)>& codeOf);

// One key string the terminal sends, and the ncurses key code it stands for.
struct TerminalKeyString {
  std::string Bytes;
  int KeyCode;
};

// What decoding needs to know about the terminal.
struct TerminalKeys {
  std::map<std::string, int, std::less<>> Codes;  // key string to key code
  std::bitset<256> Starts;                        // first bytes of the key strings
  std::size_t Longest = 0;                        // bytes in the longest key string
  KeyCodeScans Scans;
};

TerminalKeys MakeTerminalKeys(std::span<const TerminalKeyString> strings, KeyCodeScans scans);

struct DecodedKeys {
  std::vector<std::string> Keys;
  std::size_t Used = 0;  // bytes decoded; the rest is the start of a key still arriving
};

// The key strings of `bytes`, in order. A key string of the terminal is its
// key; Esc followed by a letter or digit is that Alt key; other characters
// come in the locale's encoding. Characters code page 437 lacks, keys the
// PC lacks and escape sequences the terminal's key strings do not hold give
// nothing. Bytes at the end that may be the start of a longer key (a lone
// Esc, part of a sequence or of a character) are left unused, unless
// `complete`: no more are coming (the escape delay ran out), and they are
// what they are alone.
DecodedKeys DecodeKeys(std::string_view bytes, const TerminalKeys& keys, bool complete);

// The key string of the extended key with this scan code.
std::string ExtendedKeyString(unsigned char scan);

}  // namespace sharelock::console
