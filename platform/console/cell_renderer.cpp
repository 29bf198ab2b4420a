#include "platform/console/cell_renderer.h"

#include <array>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/console/console.h"

namespace {

constexpr int LeastRows = ScreenRows - 1;

std::array<ScreenCell, ScreenRows * ScreenColumns> Drawn{};

attr_t AttributesOf(const TerminalStyle& style) {
  attr_t attributes = A_NORMAL;
  if (style.Bold) attributes |= A_BOLD;
  if (style.Blink) attributes |= A_BLINK;
  if (style.Reverse) attributes |= A_REVERSE;
  if (style.Underline) attributes |= A_UNDERLINE;
  return attributes;
}

cchar_t CharacterOf(const Terminal& terminal, ScreenCell cell) {
  const TerminalStyle style = TerminalStyleOf(cell.Attribute, terminal.Depth);
  attr_t attributes = AttributesOf(style);
  wchar_t text[2] = {L' ', L'\0'};
  if (style.Hidden) {
    text[0] = L' ';
  } else if (terminal.Unicode) {
    text[0] = static_cast<wchar_t>(Cp437Glyph(cell.Character));
  } else if (const char letter = Cp437LineDrawingLetter(cell.Character); letter != 0) {
    text[0] = static_cast<wchar_t>(letter);
    attributes |= A_ALTCHARSET;
  } else {
    text[0] = static_cast<wchar_t>(Cp437AsciiForm(cell.Character));
  }
  cchar_t character{};
  const int pair = terminal.Depth == ColourDepth::Monochrome ? 0 : style.Pair + terminal.FirstPair;
  setcchar(&character, text, attributes, static_cast<short>(pair), nullptr);
  return character;
}

bool SameCell(ScreenCell a, ScreenCell b) {
  return a.Character == b.Character && a.Attribute == b.Attribute;
}

}  // namespace

int VisibleRows() { return LINES >= ScreenRows ? ScreenRows : LeastRows; }

bool TerminalBigEnough() { return LINES >= LeastRows && COLS >= ScreenColumns; }

void DrawCells(const Terminal& terminal, bool everything) {
  if (everything) erase();
  for (int row = 1; row <= VisibleRows(); ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      const ScreenCell cell = CellAt(row, column);
      ScreenCell& drawn = Drawn[(row - 1) * ScreenColumns + (column - 1)];
      if (!everything && SameCell(cell, drawn)) continue;
      drawn = cell;
      const cchar_t character = CharacterOf(terminal, cell);
      // The last cell of the screen reports an error (the cursor cannot
      // move past it) but is drawn.
      mvadd_wch(row - 1, column - 1, &character);
    }
  }
  const int row = CursorRow() <= VisibleRows() ? CursorRow() : VisibleRows();
  move(row - 1, CursorColumn() - 1);
}

void DrawSmallTerminalNotice() {
  erase();
  const std::string notice = "sharelock needs 80 x 24: this terminal is " + std::to_string(COLS) +
                             " x " + std::to_string(LINES);
  mvaddstr(0, 0, notice.c_str());
}
