/*
 * Checks the way from a PC text attribute to what a terminal can show. The colour depth is chosen
 * first, from the terminal's colours and pairs, and it decides how an attribute becomes a colour
 * pair plus bold and blink. Pairs are turned back into colours before they are compared, so the
 * tests do not depend on how pairs are numbered. Without colours, the attributes follow the rules
 * of the monochrome display instead.
 */
#include "platform/console/terminal_colours.h"

#include <gtest/gtest.h>

using namespace sharelock::console;

namespace {

TEST(TerminalColours, PcColourOrderIsNotAnsiOrder) {
  // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so those two bits change
  // places: 1 becomes 4 and 6 becomes 3. Bit 3, the intensity, stays.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(TerminalColourOf(pc), expected[pc]) << pc;
}

TEST(TerminalColours, NoColorSetAndNotEmptyRefusesColours) {
  EXPECT_FALSE(ColoursRefused(nullptr));
  EXPECT_FALSE(ColoursRefused(""));
  EXPECT_TRUE(ColoursRefused("1"));
  EXPECT_TRUE(ColoursRefused("0"));  // any value at all
  EXPECT_TRUE(ColoursRefused(" "));
}

TEST(TerminalColours, DepthFollowsWhatTheTerminalHas) {
  // Sixteen foregrounds on eight backgrounds need 128 pairs, so both the colours and the pairs
  // must suffice.
  EXPECT_EQ(ColourDepthOf(true, 256, 65536), ColourDepth::Sixteen);
  EXPECT_EQ(ColourDepthOf(true, 16, 256), ColourDepth::Sixteen);
  EXPECT_EQ(ColourDepthOf(true, 8, 64), ColourDepth::Eight);   // xterm, linux
  EXPECT_EQ(ColourDepthOf(true, 16, 64), ColourDepth::Eight);  // too few pairs for 16
  EXPECT_EQ(ColourDepthOf(false, -1, -1), ColourDepth::Monochrome);
}

struct ColourCase {
  unsigned char Attribute;
  ColourDepth Depth;
  int Foreground;  // terminal colour numbers
  int Background;
  bool Bold;
  bool Blink;
};

TEST(TerminalColours, AttributesBecomeColourPairs) {
  // Bits 0 to 3 are the foreground, 4 to 6 the background and 7 the blink. 0x9E is thus blinking,
  // background 1 and foreground 14, which are 4 and 11 in the terminal's order. With eight colours
  // the foreground loses its intensity bit, 14 becoming 6 and then 3, and bold carries it.
  const ColourCase cases[] = {
      {0x17, ColourDepth::Sixteen, 7, 4, false, false},   // white on blue
      {0x1F, ColourDepth::Sixteen, 15, 4, false, false},  // bright white on blue
      {0x4F, ColourDepth::Sixteen, 15, 1, false, false},  // the message box: on red
      {0x9E, ColourDepth::Sixteen, 11, 4, false, true},   // blinking yellow on blue
      {0x00, ColourDepth::Sixteen, 0, 0, false, false},
      {0x63, ColourDepth::Sixteen, 6, 3, false, false},  // cyan on brown
      {0x1F, ColourDepth::Eight, 7, 4, true, false},     // intensity as bold
      {0x9E, ColourDepth::Eight, 3, 4, true, true},
      {0x71, ColourDepth::Eight, 4, 7, false, false},
  };
  for (const ColourCase& colour : cases) {
    const TerminalStyle style = TerminalStyleOf(colour.Attribute, colour.Depth);
    // -1 is no colour number, so a value that was never filled in fails the comparison.
    int foreground = -1;
    int background = -1;
    ColourPairColours(style.Pair, colour.Depth, foreground, background);
    EXPECT_EQ(foreground, colour.Foreground) << int{colour.Attribute};
    EXPECT_EQ(background, colour.Background) << int{colour.Attribute};
    EXPECT_EQ(style.Bold, colour.Bold) << int{colour.Attribute};
    EXPECT_EQ(style.Blink, colour.Blink) << int{colour.Attribute};
    EXPECT_FALSE(style.Reverse || style.Underline || style.Hidden);
  }
}

TEST(TerminalColours, EveryAttributeHasAPairOfItsOwnColours) {
  for (const ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      const TerminalStyle style = TerminalStyleOf(static_cast<unsigned char>(attribute), depth);
      // Asserted and not just expected, since the pair is used for a lookup right after.
      ASSERT_GE(style.Pair, 0);
      ASSERT_LT(style.Pair, ColourPairCount(depth));
      int foreground = -1;
      int background = -1;
      ColourPairColours(style.Pair, depth, foreground, background);
      // Eight colours cannot tell a bright foreground from a dark one, so attributes 8 apart share
      // a pair.
      const int pcForeground = depth == ColourDepth::Eight ? attribute & 7 : attribute & 15;
      EXPECT_EQ(foreground, TerminalColourOf(pcForeground)) << attribute;
      EXPECT_EQ(background, TerminalColourOf((attribute >> 4) & 7)) << attribute;
    }
  }
  EXPECT_EQ(ColourPairCount(ColourDepth::Sixteen), 128);
  EXPECT_EQ(ColourPairCount(ColourDepth::Eight), 64);
}

TEST(TerminalColours, MonochromeShowsTheMonochromeDisplaysAttributes) {
  struct Case {
    unsigned char Attribute;
    bool Bold, Blink, Reverse, Underline, Hidden;
  };
  // The display knows no colours, so most backgrounds make no difference: 0x17 looks like 0x07.
  // Only some values are special here: 0x70 is reversed, 0x00 hidden, and foreground 1 underlined.
  // Bits 3 and 7 add bold and blink on top, which makes 0x09 a bold underline and 0xF0 a blinking
  // reverse.
  const Case cases[] = {
      {0x07, false, false, false, false, false}, {0x17, false, false, false, false, false},
      {0x0F, true, false, false, false, false},  {0x70, false, false, true, false, false},
      {0x01, false, false, false, true, false},  {0x09, true, false, false, true, false},
      {0x00, false, false, false, false, true},  {0x87, false, true, false, false, false},
      {0xF0, false, true, true, false, false},   {0x4F, true, false, false, false, false},
  };
  for (const Case& mono : cases) {
    const TerminalStyle style = TerminalStyleOf(mono.Attribute, ColourDepth::Monochrome);
    // Pair 0 is the one curses keeps for the terminal's own colours.
    EXPECT_EQ(style.Pair, 0);
    EXPECT_EQ(style.Bold, mono.Bold) << int{mono.Attribute};
    EXPECT_EQ(style.Blink, mono.Blink) << int{mono.Attribute};
    EXPECT_EQ(style.Reverse, mono.Reverse) << int{mono.Attribute};
    EXPECT_EQ(style.Underline, mono.Underline) << int{mono.Attribute};
    EXPECT_EQ(style.Hidden, mono.Hidden) << int{mono.Attribute};
  }
}

}  // namespace
