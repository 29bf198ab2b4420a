// The shared helpers: number <-> text, the character-set tests, the
// trailing-blank strip and the colour attribute conversions.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/char_sets.h"
#include "core/number_text.h"
#include "platform/console/console.h"
#include "platform/run_error.h"
#include "tests/support/common/raised_error.h"
#include "tests/support/program/core_fixture.h"
#include "ui/colour_attributes.h"

using namespace sharelock::core;
using namespace sharelock::ui;
using namespace sharelock::console;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

TEST(NumberToText, SevenAndFifteenDigits) {
  const struct {
    double Value;
    int Digits;
    const char* Text;
  } cases[] = {
      {5, 7, " 5"},
      {-1, 7, "-1"},
      {0, 7, " 0"},
      {-0.0, 7, " 0"},
      {0.5, 7, " .5"},
      {-0.25, 7, "-.25"},
      {1.5, 7, " 1.5"},
      {70, 7, " 70"},
      {9999, 7, " 9999"},
      {1234567, 7, " 1234567"},
      {12345678, 7, " 1.234568E+07"},
      {10000000, 7, " 1E+07"},
      {9999999.6, 7, " 1E+07"},
      {1.0 / 3, 7, " .3333333"},
      {1.0 / 300, 7, " 3.333333E-03"},
      {0.001, 7, " .001"},
      {-123456789012345.0, 15, "-123456789012345"},
      {1234567890123456.0, 15, " 1.23456789012346E+15"},
      {12345678, 15, " 12345678"},
      {1.5, 15, " 1.5"},
      {9e9, 15, " 9000000000"},
      // The largest double rounds up at 15 digits, past what a double holds:
      // read back, that text overflows (see OverflowIsError6).
      {1.7976931348623157e308, 15, " 1.79769313486232E+308"},
      {1.7976931348623157e308, 7, " 1.797693E+308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberToText(c.Value, c.Digits), c.Text) << c.Value << " at " << c.Digits;
  }
}

TEST(TextToNumber, DecimalAndOtherBases) {
  const struct {
    const char* Text;
    double Value;
  } cases[] = {
      {" 5", 5},         {"-1", -1},    {" .5", 0.5},     {"+7", 7},          {"1.5", 1.5},
      {"5.", 5},         {"1E3", 1000}, {"2.5e-1", 0.25}, {"1D2", 100},       {"1d+2", 100},
      {"-4E", -4},       {"3Ex", 3},    {"1 2", 1},       {"\t\n 42abc", 42}, {"", 0},
      {"   ", 0},        {"abc", 0},    {".", 0},         {"-", 0},           {"&HF", 15},
      {"&hff", 255},     {"&O17", 15},  {"&Q17", 15},     {"&17", 15},        {"&B101", 5},
      {"&B102", 2},      {"&H", 0},     {"&", 0},         {"&X1", 0},         {"1e-400", 0},
      {"0.0e999999", 0}, {"12 ", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToNumber(c.Text), c.Value) << '"' << c.Text << '"';
  EXPECT_EQ(TextToNumber(" 1.797693E+308"), 1.797693e308);
}

TEST(TextToNumber, OverflowIsError6) {
  const std::string texts[] = {"1E400", "-1D999", "&H100000000", std::string(400, '9'),
                               "1.79769313486232E+308"};
  for (const std::string& text : texts) {
    try {
      TextToNumber(text);
      ADD_FAILURE() << text << " gave no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.Number, 6) << text;
    }
  }
}

TEST(ToInteger, RoundsHalfToEvenAndOverflowsTo6) {
  EXPECT_EQ(ToInteger16(1.5), 2);
  EXPECT_EQ(ToInteger16(2.5), 2);
  EXPECT_EQ(ToInteger16(-2.5), -2);
  EXPECT_EQ(ToInteger16(0.5), 0);
  EXPECT_EQ(ToInteger16(2.51), 3);
  EXPECT_EQ(ToInteger16(32767.4), 32767);
  EXPECT_EQ(ToInteger16(-32768), -32768);
  EXPECT_EQ(ToInteger32(2147483647), 2147483647);
  EXPECT_EQ(ErrorOf([] { ToInteger16(32767.5); }), 6);
  EXPECT_EQ(ErrorOf([] { ToInteger16(-32769); }), 6);
  EXPECT_EQ(ErrorOf([] { ToInteger32(2147483648.0); }), 6);
}

TEST(CharSets, CountOfCharsIn) {
  EXPECT_EQ(CountOfCharsIn("", "ABC"), 0);
  EXPECT_EQ(CountOfCharsIn("ABC", ""), 0);
  EXPECT_EQ(CountOfCharsIn("AAB", "A"), 2);
  EXPECT_EQ(CountOfCharsIn("xyz", "ABC"), 0);
  EXPECT_EQ(CountOfCharsIn(std::string("\0O", 2), "ORWLUCQ"), 1);
  EXPECT_EQ(CountOfCharsIn(std::string(1, '\0'), "ORWLUCQ"), 0);
}

TEST(CharSets, FirstCharNotIn) {
  const std::string digits = "0123456789 ";
  EXPECT_EQ(FirstCharNotIn(1, "12 4", digits), 0);
  EXPECT_EQ(FirstCharNotIn(1, "1x3", digits), 2);
  EXPECT_EQ(FirstCharNotIn(3, "x1y", digits), 3);
  EXPECT_EQ(FirstCharNotIn(2, "x12", digits), 0);
  EXPECT_EQ(FirstCharNotIn(1, "", digits), 0);
  EXPECT_EQ(FirstCharNotIn(4, "abc", digits), 0);
  EXPECT_EQ(FirstCharNotIn(2, "abc", ""), 2);
  EXPECT_EQ(FirstCharNotIn(1, "", ""), 0);
}

TEST(CharSets, StripTrailingBlanks) {
  EXPECT_EQ(StripTrailingBlanks("  A B  "), "  A B");
  EXPECT_EQ(StripTrailingBlanks("    "), "");
  EXPECT_EQ(StripTrailingBlanks("A\t"), "A\t");
}

TEST(ColourAttributes, ConversionTable) {
  const struct {
    int Attribute, Foreground, Background;
  } cases[] = {{0, 0, 0},    {23, 7, 1},   {79, 15, 4}, {127, 15, 7},
               {128, 16, 0}, {158, 30, 1}, {255, 31, 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(ForegroundOf(c.Attribute), c.Foreground) << c.Attribute;
    EXPECT_EQ(BackgroundOf(c.Attribute), c.Background) << c.Attribute;
  }
}

using SetTextAttributeTest = CoreTest;

TEST_F(SetTextAttributeTest, IsInverseForEveryAttribute) {
  for (int attribute = 0; attribute <= 255; ++attribute) {
    SetTextAttribute(attribute);
    EXPECT_EQ(CurrentAttribute(), attribute);
  }
}

}  // namespace
