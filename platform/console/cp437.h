#pragma once

// Code page 437, the character set of the screen cells and the records.

#include <optional>

// The glyph a cell byte shows, as a Unicode character; never a control
// character (0x00 and 0xFF show as blanks).
char32_t Cp437Glyph(unsigned char byte);

// The byte whose glyph is `character` (ASCII maps to itself), or nothing
// when code page 437 has no such character.
std::optional<unsigned char> Cp437ByteOf(char32_t character);

// Where the terminal cannot show Unicode: the VT100 line-drawing letter of
// the byte's glyph (0 when there is none), else its closest ASCII form.
char Cp437LineDrawingLetter(unsigned char byte);
char Cp437AsciiForm(unsigned char byte);
