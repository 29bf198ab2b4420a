#include "platform/console/terminal_colours.h"

namespace sharelock::console {

namespace {

// PC order is black, blue, green, cyan, red, magenta, brown, white; ANSI
// swaps blue with red and cyan with brown.
constexpr int AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ForegroundCount(ColourDepth depth) { return depth == ColourDepth::Sixteen ? 16 : 8; }

// The monochrome display: black on black shows nothing, a white background
// is reverse video, blue on black is underlined.
TerminalStyle MonochromeStyleOf(unsigned char attribute) {
  const int foreground = attribute & 7;
  const int background = (attribute >> 4) & 7;
  TerminalStyle style;
  style.Bold = (attribute & 8) != 0;
  style.Blink = (attribute & 0x80) != 0;
  style.Hidden = foreground == 0 && background == 0;
  style.Reverse = background == 7;
  style.Underline = foreground == 1 && background == 0;
  return style;
}

}  // namespace

bool ColoursRefused(const char* noColor) { return noColor != nullptr && *noColor != '\0'; }

ColourDepth ColourDepthOf(bool hasColours, int colours, int colourPairs) {
  if (hasColours && colours >= 16 && colourPairs >= 16 * 8) return ColourDepth::Sixteen;
  if (hasColours && colours >= 8 && colourPairs >= 8 * 8) return ColourDepth::Eight;
  return ColourDepth::Monochrome;
}

TerminalStyle TerminalStyleOf(unsigned char attribute, ColourDepth depth) {
  if (depth == ColourDepth::Monochrome) return MonochromeStyleOf(attribute);
  const int foreground = attribute & 15;
  const int background = (attribute >> 4) & 7;
  TerminalStyle style;
  style.Blink = (attribute & 0x80) != 0;
  if (depth == ColourDepth::Eight) {
    style.Bold = foreground >= 8;
    style.Pair = (foreground & 7) + 8 * background;
  } else {
    style.Pair = foreground + 16 * background;
  }
  return style;
}

int ColourPairCount(ColourDepth depth) {
  return depth == ColourDepth::Monochrome ? 0 : ForegroundCount(depth) * 8;
}

void ColourPairColours(int pair, ColourDepth depth, int& foreground, int& background) {
  const int count = ForegroundCount(depth);
  foreground = TerminalColourOf(pair % count);
  background = TerminalColourOf(pair / count);
}

int TerminalColourOf(int pcColour) { return AnsiOrder[pcColour & 7] + (pcColour & 8); }

}  // namespace sharelock::console
