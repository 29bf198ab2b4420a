#pragma once

// What the terminal reports for each PC key, as data: ncurses key codes
// (fixed ones, and those ncurses allocates at run time for the terminfo
// entry's modified keys), and the letters and digits that follow Esc when
// Alt is held.

#include <span>

struct KeyCodeScan {
  int KeyCode;  // ncurses KEY_* value
  unsigned char Scan;
};

struct CapabilityScan {
  const char* Capability;  // terminfo name of a modified key, e.g. "kLFT5"
  unsigned char Scan;
};

struct AltScan {
  char Character;  // as typed after Esc, upper case for letters
  unsigned char Scan;
};

std::span<const KeyCodeScan> FixedKeyCodeScans();
std::span<const CapabilityScan> ModifiedKeyScans();
std::span<const AltScan> AltKeyScans();
