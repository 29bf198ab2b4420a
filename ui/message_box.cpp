/*
 * Draws a framed text over three screen rows and undoes it once a key is waiting. The cells
 * beneath are saved and put back as raw video memory, so characters and colours return together,
 * while the cursor and the current colours are saved apart. State keeps the video segment for
 * later boxes.
 */
#include "ui/message_box.h"

#include "core/program_state.h"
#include "platform/console/console.h"
#include "ui/colour_attributes.h"

using namespace sharelock::core;
using namespace sharelock::console;

namespace sharelock::ui {

namespace {

constexpr int BoxRows = 3;

// Code page 437 double-line frame characters.
constexpr char TopLeft = static_cast<char>(201);
constexpr char Horizontal = static_cast<char>(205);
constexpr char TopRight = static_cast<char>(187);
constexpr char Vertical = static_cast<char>(186);
constexpr char BottomLeft = static_cast<char>(200);
constexpr char BottomRight = static_cast<char>(188);

// The segment of text video memory, taken from the video mode at the first
// box of the run.
void CheckVideoMode() {
  if (State.VideoChecked != False) return;
  State.VideoChecked = True;
  State.VideoSegment =
      BiosVideoMode() == MonochromeVideoMode ? MonochromeVideoSegment : ColourVideoSegment;
}

}  // namespace

void MessageBox(int row, int col, const std::string& text) {
  const int savedRow = CursorRow();
  const int savedCol = CursorColumn();
  const int savedAttribute = CurrentAttribute();
  const bool savedCursorVisible = CursorVisible();

  CheckVideoMode();
  // Whole rows are saved, before anything is drawn, so the box's width does not matter; for row 12
  // the offset skips 11 rows.
  const int offset = (row - 1) * VideoBytesPerRow;
  const std::string savedCells =
      ReadVideoMemory(State.VideoSegment, offset, BoxRows * VideoBytesPerRow);

  SetCursorVisible(false);
  MoveCursor(row, col);
  SetTextAttribute(BoxAttribute);
  const std::string rule(text.size(), Horizontal);
  Print(TopLeft + rule + TopRight);
  MoveCursor(row + 1, col);
  Print(Vertical + text + Vertical);
  MoveCursor(row + 2, col);
  Print(BottomLeft + rule + BottomRight);

  // The cursor goes back before the wait, so it stands at the caller's place while the box shows.
  MoveCursor(savedRow, savedCol);
  SetCursorVisible(savedCursorVisible);
  WaitUntilKeyAvailable();

  WriteVideoMemory(State.VideoSegment, offset, savedCells);
  SetTextAttribute(savedAttribute);
}

}  // namespace sharelock::ui
