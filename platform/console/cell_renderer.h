#pragma once

// Drawing the console's cells on the terminal through ncurses, which sends
// only what changed.

#include "platform/console/terminal_setup.h"

// Rows shown: 25, or 24 on the common 80 x 24 terminal (the program draws
// nothing on row 25 in any normal screen).
int VisibleRows();

// Whether the terminal is large enough to show the screen.
bool TerminalBigEnough();

// Puts the cells that differ from what was drawn last (all of them when
// `everything`) into ncurses' picture of the screen, with the cursor.
void DrawCells(const Terminal& terminal, bool everything);

// In place of the screen on a terminal too small for it.
void DrawSmallTerminalNotice();
