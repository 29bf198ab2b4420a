#pragma once

// Code page 437, the character set of the screen cells and the records.

#include <optional>
#include <string>

namespace sharelock::codepage {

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

// a-z and the seven accented small letters of the code page to capitals.
unsigned char Cp437UpperCase(unsigned char byte);

// Code-page-437 text as UTF-8: bytes below 0x80 as they are, the others as
// their characters (0xFF the no-break space), so that every byte comes back
// through Utf8TextAsCp437. How a typed name is spelt on disk.
std::string Cp437TextAsUtf8(const std::string& bytes);

// UTF-8 text as code-page-437 bytes; nothing when it is not UTF-8 or holds a
// character the code page lacks.
std::optional<std::string> Utf8TextAsCp437(const std::string& text);

}  // namespace sharelock::codepage
