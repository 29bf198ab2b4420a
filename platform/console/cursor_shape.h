#pragma once

// The cursor's shape on the terminal: the PC's scan lines reduced to the
// two shapes the program uses, and the terminal's way of showing them.

#include <functional>
#include <string>

namespace sharelock::console {

enum class CursorStyle { Underline, Block };

// One or two scan lines (6,7 or 11,12) are an underline; more are a block.
CursorStyle CursorStyleOf(int startLine, int stopLine);

// Start lines with bit 5 set hide the cursor, as on the PC.
bool ShapeHidesCursor(int startLine);

struct CursorShapeSequences {
  std::string Underline;
  std::string Block;
  std::string Default;  // the user's own cursor back
  bool Available() const { return !Default.empty(); }
};

// How the terminal named `term` changes its cursor: the terminfo entry's
// Ss (`ss` gives it with its parameter, empty when the entry lacks it),
// else DECSCUSR on xterm-like terminals, else the Linux console's own
// sequence, else not at all. The user's cursor comes back with shape 0,
// the terminal's configured default; Debian's Se would set a steady block.
CursorShapeSequences CursorShapeSequencesFor(const std::string& term,
                                             const std::function<std::string(int)>& ss);

}  // namespace sharelock::console
