#pragma once

// Taking the terminal for the run and giving it back.

#include <curses.h>
#include <termios.h>

#include <string>

#include "platform/console/cursor_shape.h"
#include "platform/console/terminal_colours.h"

namespace sharelock::console {

struct Terminal {
  int Fd = -1;  // the controlling terminal, /dev/tty
  SCREEN* Screen = nullptr;
  FILE* Input = nullptr;
  FILE* Output = nullptr;
  termios UserModes{};  // as found, put back at the end
  std::string Name;     // $TERM
  ColourDepth Depth = ColourDepth::Monochrome;
  bool Unicode = false;          // the locale's character set is UTF-8
  bool AlternateScreen = false;  // the terminal draws full-screen programs apart
  CursorShapeSequences Shapes;
  std::string ShowCursor;  // cnorm
  std::string HideCursor;  // civis
};

// Takes the terminal: raw keys, no echo, keypad mode, colours, the
// signal handlers. On a failure (no terminal, unknown or unusable TERM) it
// says so on stderr and ends the process with status 1.
Terminal StartTerminal();

// The terminal's real size into ncurses (after a resize). ncurses keeps an
// empty screen of its own that it never redraws over the program's cells.
void FollowTerminalSize(const Terminal& terminal);

// What a fatal signal puts back: attributes, cursor, keypad mode, the normal
// screen, the user's modes, and the cursor's shape once the run changed it.
void ArmEmergencyRestore(const Terminal& terminal, bool shapeChanged);

// For a stop or the end: the alternate screen left, the user's modes,
// attributes, cursor and (when the run changed it) shape back, without a
// flush of typed keys. The terminal's description stays loaded until
// ReleaseTerminal, for whatever is written in between. After a stop,
// TakeTerminalBack puts the program's modes back (the next update redraws).
void GiveTerminalBack(const Terminal& terminal, bool shapeChanged);
void TakeTerminalBack(const Terminal& terminal);
void ReleaseTerminal(Terminal& terminal);

// Bytes straight to the terminal, past ncurses (which must have flushed).
void WriteToTerminal(const Terminal& terminal, const std::string& bytes);

// A terminfo string capability, empty when the terminal has none.
std::string Capability(const char* name);

}  // namespace sharelock::console
