#pragma once

// Terminal input, as ncurses hands it over, to PC key strings: one
// character, or character 0 and the scan code of an extended key.

#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct TerminalInput {
  bool IsKeyCode;  // an ncurses key code (KEY_*), else a Unicode character
  int Value;
};

// ncurses key code to scan code.
using KeyCodeScans = std::unordered_map<int, unsigned char>;

// The fixed key codes plus those ncurses allocated at run time for this
// terminal; `codeOf` gives the code of a terminfo key capability, or 0 when
// the terminal has none.
KeyCodeScans MakeKeyCodeScans(const std::function<int(const char*)>& codeOf);

// The key strings of `input`, in order. Esc followed at once by a letter or
// digit is that Alt key. Characters code page 437 lacks, keys the PC lacks
// and escape sequences that terminfo did not decode give nothing.
std::vector<std::string> DecodeKeys(std::span<const TerminalInput> input,
                                    const KeyCodeScans& scans);

// The key string of the extended key with this scan code.
std::string ExtendedKeyString(unsigned char scan);
