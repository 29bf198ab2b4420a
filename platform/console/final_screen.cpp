#include "platform/console/final_screen.h"

#include <term.h>

#include <algorithm>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/codepage/utf8.h"
#include "platform/console/cell_renderer.h"
#include "platform/console/console.h"
#include "platform/console/terminal_colours.h"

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

std::string WithParameter(const char* name, int value) {
  const std::string format = Capability(name);
  return format.empty() ? std::string() : std::string(tiparm(format.c_str(), value));
}

std::string StyleSequence(const Terminal& terminal, unsigned char attribute) {
  const TerminalStyle style = TerminalStyleOf(attribute, terminal.Depth);
  std::string sequence = Capability("sgr0");
  if (style.Bold) sequence += Capability("bold");
  if (style.Blink) sequence += Capability("blink");
  if (style.Reverse) sequence += Capability("rev");
  if (style.Underline) sequence += Capability("smul");
  if (terminal.Depth != ColourDepth::Monochrome) {
    int foreground = 0;
    int background = 0;
    ColourPairColours(style.Pair, terminal.Depth, foreground, background);
    sequence += WithParameter("setaf", foreground) + WithParameter("setab", background);
  }
  return sequence;
}

// Line drawing is not worth switching character sets for here: outside a
// UTF-8 locale the last screen keeps the ASCII forms.
void AppendGlyph(const Terminal& terminal, std::string& out, ScreenCell cell) {
  if (TerminalStyleOf(cell.Attribute, terminal.Depth).Hidden) {
    out += ' ';
  } else if (terminal.Unicode) {
    AppendUtf8(out, Cp437Glyph(cell.Character));
  } else {
    out += Cp437AsciiForm(cell.Character);
  }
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
      AppendGlyph(terminal, out, cell);
    }
    out += Capability("sgr0") + "\r\n";
  }
  if (!terminal.AlternateScreen) out += Capability("ed");
  WriteToTerminal(terminal, out);
}
