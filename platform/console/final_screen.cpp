#include "platform/console/final_screen.h"

#include <term.h>

#include <algorithm>
#include <string>

#include "platform/console/cell_renderer.h"
#include "platform/console/console.h"
#include "platform/console/terminal_text.h"

namespace sharelock::console {

namespace {

bool ShowsSomething(ScreenCell cell) {
  return cell.Character != ' ' && cell.Character != 0 && cell.Character != 0xFF;
}

int LastRowToShow() {
  int last = CursorColumn() > 1 ? CursorRow() : CursorRow() - 1;
  for (int row = ScreenRows; row > last; --row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (ShowsSomething(CellAt(row, column))) return row;
    }
  }
  return last;
}

}  // namespace

void ShowFinalScreen(const Terminal& terminal) {
  // Where the terminal had no separate screen for the run, the run's screen
  // is still there: write over it from the top.
  std::string out =
      terminal.AlternateScreen ? "\r" : std::string(tiparm(Capability("cup").c_str(), 0, 0));
  const int last = std::min(LastRowToShow(), VisibleRows());
  for (int row = 1; row <= last; ++row) {
    int attribute = -1;
    for (int column = 1; column <= ScreenColumns; ++column) {
      const ScreenCell cell = CellAt(row, column);
      if (cell.Attribute != attribute) {
        attribute = cell.Attribute;
        out += StyleSequence(terminal, cell.Attribute);
      }
      // Line drawing is not worth switching character sets for here:
      // outside a UTF-8 locale the last screen keeps the ASCII forms.
      AppendGlyph(terminal, out, cell, false);
    }
    out += Capability("sgr0") + "\r\n";
  }
  if (!terminal.AlternateScreen) out += Capability("ed");
  WriteToTerminal(terminal, out);
}

}  // namespace sharelock::console
