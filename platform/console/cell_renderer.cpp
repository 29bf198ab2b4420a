#include "platform/console/cell_renderer.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/terminal_text.h"

namespace sharelock::console {

namespace {

constexpr int LeastRows = ScreenRows - 1;

std::array<ScreenCell, ScreenRows * ScreenColumns> Drawn{};
int CursorLeftRow = 0;  // where the last update left the terminal's cursor; 0: unknown
int CursorLeftColumn = 0;

bool SameCell(ScreenCell a, ScreenCell b) {
  return a.Character == b.Character && a.Attribute == b.Attribute;
}

// The terminal's last cell, where a terminal that wraps at once (am
// without xenl) would scroll the screen up: such a terminal gets no glyph
// there.
bool Writable(int row, int column) {
  static const bool scrollsAtLastCell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return !(scrollsAtLastCell && row == LINES && column == COLS);
}

// Each cell's move is worked out once: tiparm costs more than the rest of
// an update.
std::string MoveTo(int row, int column) {
  static const std::string cup = Capability("cup");
  static std::array<std::string, ScreenRows * ScreenColumns> moves;
  if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) {
    return tiparm(cup.c_str(), row - 1, column - 1);
  }
  std::string& move = moves[(row - 1) * ScreenColumns + column - 1];
  if (move.empty()) move = tiparm(cup.c_str(), row - 1, column - 1);
  return move;
}

std::string ClearedScreen() {
  const std::string clear = Capability("clear");
  return Capability("sgr0") + (clear.empty() ? MoveTo(1, 1) + Capability("ed") : clear);
}

}  // namespace

int VisibleRows() { return LINES >= ScreenRows ? ScreenRows : LeastRows; }

bool TerminalBigEnough() { return LINES >= LeastRows && COLS >= ScreenColumns; }

std::string CellUpdate(const Terminal& terminal, bool everything) {
  std::string out = everything ? ClearedScreen() : std::string();
  int attribute = -1;                          // as the terminal has it now; unknown at first
  int atRow = everything ? 0 : CursorLeftRow;  // where the terminal's cursor is; 0: unknown
  int atColumn = CursorLeftColumn;
  for (int row = 1; row <= VisibleRows(); ++row) {
    const ScreenCell* cells = RowCells(row);
    ScreenCell* drawnRow = &Drawn[(row - 1) * ScreenColumns];
    if (!everything && std::memcmp(cells, drawnRow, sizeof(ScreenCell) * ScreenColumns) == 0) {
      continue;
    }
    for (int column = 1; column <= ScreenColumns; ++column) {
      const ScreenCell cell = cells[column - 1];
      ScreenCell& drawn = drawnRow[column - 1];
      if (!everything && SameCell(cell, drawn)) continue;
      drawn = cell;
      if (!Writable(row, column)) continue;
      if (row != atRow || column != atColumn) out += MoveTo(row, column);
      if (cell.Attribute != attribute) {
        attribute = cell.Attribute;
        out += StyleSequence(terminal, cell.Attribute);
      }
      AppendGlyph(terminal, out, cell, true);
      // After the last column the terminal's cursor waits to wrap.
      atRow = column < COLS ? row : 0;
      atColumn = column + 1;
    }
  }
  static const std::string normal = Capability("sgr0");
  if (attribute >= 0) out += normal;
  const int row = CursorRow() <= VisibleRows() ? CursorRow() : VisibleRows();
  if (row != atRow || CursorColumn() != atColumn) out += MoveTo(row, CursorColumn());
  CursorLeftRow = row;
  CursorLeftColumn = CursorColumn();
  return out;
}

std::string SmallTerminalNotice() {
  return ClearedScreen() + "sharelock needs 80 x 24: this terminal is " + std::to_string(COLS) +
         " x " + std::to_string(LINES);
}

}  // namespace sharelock::console
