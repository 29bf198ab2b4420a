/*
 * Builds the bytes that draw a cell in two parts, StyleSequence for its attribute and AppendGlyph
 * for its character. Both keep what they derive from the terminal in function statics filled on
 * first use, so a later call with a different Terminal would still get the first one's values. The
 * capabilities are looked up through Capability, so first uses must fall while the terminal's
 * description is loaded, between StartTerminal and ReleaseTerminal.
 */
#include "platform/console/terminal_text.h"

#include <term.h>

#include <array>
#include <bitset>
#include <optional>

#include "platform/codepage/cp437.h"
#include "platform/codepage/utf8.h"
#include "platform/console/terminal_colours.h"

using namespace sharelock::codepage;

namespace sharelock::console {

namespace {

// The reset comes first because attributes add up on the terminal, and after it because sgr0 would
// undo them. A capability the terminal lacks adds nothing, so that attribute is silently dropped.
std::string StyleOf(const Terminal& terminal, unsigned char attribute) {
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
    sequence += WithParameters("setaf", foreground) + WithParameters("setab", background);
  }
  return sequence;
}

// The terminal's character for each VT100 line-drawing letter (its acsc),
// shown between smacs and rmacs; 0 where it has none.
struct LineDrawing {
  std::string Start;
  std::string End;
  std::array<char, 128> Characters{};
};

// acsc is a flat list of pairs, letter then the terminal's byte: "qaxb" maps q to a and x to b. An
// odd last byte is ignored.
LineDrawing LineDrawingOf() {
  LineDrawing drawing;
  drawing.Start = Capability("smacs");
  drawing.End = Capability("rmacs");
  const std::string pairs = Capability("acsc");
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    const auto letter = static_cast<unsigned char>(pairs[at]);
    if (letter < drawing.Characters.size()) drawing.Characters[letter] = pairs[at + 1];
  }
  // With no way to switch character sets, the mapped bytes would show as ordinary text; an emptied
  // table sends AppendGlyph to the ASCII form.
  if (drawing.Start.empty()) drawing.Characters.fill(0);
  return drawing;
}

}  // namespace

// One terminal for the whole run, so its sequences are worked out once.
const std::string& StyleSequence(const Terminal& terminal, unsigned char attribute) {
  // The optional tells "not built yet" from a sequence that is rightly empty. Entries are never
  // rebuilt, so returned references stay valid.
  static std::array<std::optional<std::string>, 256> styles;
  std::optional<std::string>& style = styles[attribute];
  if (!style) style = StyleOf(terminal, attribute);
  return *style;
}

void AppendGlyph(const Terminal& terminal, std::string& out, ScreenCell cell, bool lineDrawing) {
  static const LineDrawing drawing = LineDrawingOf();
  static const std::bitset<256> hidden = [&] {
    std::bitset<256> attributes;
    for (int attribute = 0; attribute < 256; ++attribute) {
      attributes[attribute] =
          TerminalStyleOf(static_cast<unsigned char>(attribute), terminal.Depth).Hidden;
    }
    return attributes;
  }();
  // A hidden cell still puts out one blank, which keeps the cells after it in their columns.
  if (hidden[cell.Attribute]) {
    out += ' ';
  } else if (terminal.Unicode) {
    AppendUtf8(out, Cp437Glyph(cell.Character));
  } else if (const char letter = lineDrawing ? Cp437LineDrawingLetter(cell.Character) : 0;
             letter != 0 && drawing.Characters[static_cast<unsigned char>(letter)] != 0) {
    // Each character carries its own switch in and out, so whatever follows is back in the normal
    // set.
    out += drawing.Start;
    out += drawing.Characters[static_cast<unsigned char>(letter)];
    out += drawing.End;
  } else {
    out += Cp437AsciiForm(cell.Character);
  }
}

std::string WithParameters(const char* name, int first, int second) {
  const std::string format = Capability(name);
  return format.empty() ? std::string() : std::string(tiparm(format.c_str(), first, second));
}

}  // namespace sharelock::console
