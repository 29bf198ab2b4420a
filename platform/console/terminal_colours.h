#pragma once

namespace sharelock::console {

// PC text attributes to terminal colours and attributes.

enum class ColourDepth {
  Monochrome,  // no colours: the monochrome display's attributes
  Eight,       // 8 colours: intensity shown as bold
  Sixteen,
};

struct TerminalStyle {
  int Pair = 0;  // colour pair number; always 0 on a monochrome terminal
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool Underline = false;
  bool Hidden = false;  // the monochrome display shows nothing of the cell
};

// NO_COLOR set and not empty (the no-color.org convention): the user wants
// the monochrome display whatever the terminal has.
bool ColoursRefused(const char* noColor);

// The depth a terminal gets from what terminfo says it has.
ColourDepth ColourDepthOf(bool hasColours, int colours, int colourPairs);

TerminalStyle TerminalStyleOf(unsigned char attribute, ColourDepth depth);

// Colour pairs 0 .. ColourPairCount - 1, one for each foreground and
// background, and the terminal colour numbers each pair is made of.
int ColourPairCount(ColourDepth depth);
void ColourPairColours(int pair, ColourDepth depth, int& foreground, int& background);

// PC colour 0..15 to the terminal's colour number (ANSI order, 8..15 bright).
int TerminalColourOf(int pcColour);

}  // namespace sharelock::console
