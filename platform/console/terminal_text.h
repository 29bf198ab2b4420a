#pragma once

// A cell as bytes for the terminal: the sequence that sets its attribute
// and the bytes of its glyph, from the terminal's description.

#include <string>

#include "platform/console/console.h"
#include "platform/console/terminal_setup.h"

namespace sharelock::console {

// Attributes reset, then those of `attribute` (colours, or the monochrome
// display's bold, blink, reverse and underline).
const std::string& StyleSequence(const Terminal& terminal, unsigned char attribute);

// The glyph in UTF-8 where the locale takes it; else the VT100 line-drawing
// character where `lineDrawing` and the terminal has one, else a close
// ASCII form. A cell the monochrome display hides is a blank.
void AppendGlyph(const Terminal& terminal, std::string& out, ScreenCell cell, bool lineDrawing);

// A terminfo capability with one or two parameters, empty when the
// terminal has none.
std::string WithParameters(const char* name, int first, int second = 0);

}  // namespace sharelock::console
