#pragma once

// What the terminal reports for each PC key, as data: ncurses key codes
// (fixed ones, and those ncurses allocates at run time for the terminfo
// entry's modified keys), and the letters and digits that follow Esc when
// Alt is held.

#include <span>

namespace sharelock::console {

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

// The final character of a plain cursor-key sequence (CSI or SS3 with no
// parameter) that terminfo did not decode: the terminal sent the other
// cursor-key mode's form.
struct SequenceScan {
  char Final;
  unsigned char Scan;
};

std::span<const KeyCodeScan> FixedKeyCodeScans();
std::span<const SequenceScan> CursorKeySequenceScans();
std::span<const CapabilityScan> ModifiedKeyScans();
std::span<const AltScan> AltKeyScans();

}  // namespace sharelock::console
