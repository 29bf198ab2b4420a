/*
 * Pins down how CP437 bytes map to Unicode and back, first for single glyphs and then for whole
 * strings. The two layers treat control bytes differently: the glyph of 0x01 is the picture a PC
 * draws, while text conversion keeps it as the control character. Conversions towards CP437 can
 * fail and then give nullopt. For output outside Unicode there are two fallbacks, a line drawing
 * letter or plain ASCII.
 */
#include "platform/codepage/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <optional>
#include <string>

using namespace sharelock::codepage;

namespace {

struct GlyphCase {
  unsigned char Byte;
  char32_t Glyph;
};

// The PC's video glyphs of the control bytes, and samples of each block of
// the upper half.
constexpr GlyphCase GlyphCases[] = {
    {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x04, U'\u2666'},
    {0x05, U'\u2663'}, {0x06, U'\u2660'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x09, U'\u25CB'},
    {0x0A, U'\u25D9'}, {0x0B, U'\u2642'}, {0x0C, U'\u2640'}, {0x0D, U'\u266A'}, {0x0E, U'\u266B'},
    {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x12, U'\u2195'}, {0x13, U'\u203C'},
    {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x16, U'\u25AC'}, {0x17, U'\u21A8'}, {0x18, U'\u2191'},
    {0x19, U'\u2193'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1C, U'\u221F'}, {0x1D, U'\u2194'},
    {0x1E, U'\u25B2'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
    {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x9E, U'\u20A7'}, {0x9F, U'\u0192'},
    {0xA9, U'\u2310'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
    {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'},
    {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U' '},
};

TEST(Cp437, ShowsEachByteAsItsPcGlyph) {
  for (const GlyphCase& glyph : GlyphCases) {
    EXPECT_EQ(Cp437Glyph(glyph.Byte), glyph.Glyph) << "byte " << int{glyph.Byte};
  }
}

TEST(Cp437, NoGlyphIsAControlCharacterOrWide) {
  // wcwidth depends on the locale: in the plain "C" locale it gives -1 for most of these glyphs.
  std::setlocale(LC_ALL, "C.UTF-8");
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = Cp437Glyph(static_cast<unsigned char>(byte));
    EXPECT_GE(glyph, U' ') << byte;
    // 0x7F to 0x9F are DEL and the C1 controls, which a terminal might obey instead of showing.
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << byte;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << byte;
  }
}

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
  // 0x00 and 0xFF are left out because both show as a blank, and the blank's byte is 0x20, so
  // their glyphs cannot lead back to them.
  for (int byte = 1; byte < 255; ++byte) {
    EXPECT_EQ(Cp437ByteOf(Cp437Glyph(static_cast<unsigned char>(byte))), byte);
  }
  EXPECT_EQ(Cp437ByteOf(U'\u00A0'), 0xFF);  // no-break space
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoByte) {
  for (const char32_t character : {U'\u20AC', U'\u00C0', U'\u0100', U'\u4E2D', U'\U0001F600'}) {
    EXPECT_EQ(Cp437ByteOf(character), std::nullopt) << static_cast<int>(character);
  }
}

// The letters are those of the VT100 line drawing set, which has single lines only, so ─ and ═
// share 'q'. A result of 0 means the byte has no such letter.
TEST(Cp437, OutsideUnicodeBoxesUseLineDrawingAndTheRestAscii) {
  EXPECT_EQ(Cp437LineDrawingLetter(0xC4), 'q');  // ─
  EXPECT_EQ(Cp437LineDrawingLetter(0xCD), 'q');  // ═
  EXPECT_EQ(Cp437LineDrawingLetter(0xDA), 'l');  // ┌
  EXPECT_EQ(Cp437LineDrawingLetter(0xBC), 'j');  // ╝
  EXPECT_EQ(Cp437LineDrawingLetter('A'), 0);
  EXPECT_EQ(Cp437AsciiForm('A'), 'A');
  EXPECT_EQ(Cp437AsciiForm(0x82), 'e');  // é
  EXPECT_EQ(Cp437AsciiForm(0x00), ' ');
  for (int byte = 0; byte < 256; ++byte) {
    const char form = Cp437AsciiForm(static_cast<unsigned char>(byte));
    EXPECT_TRUE(form >= ' ' && form < 0x7F) << byte;
  }
}

}  // namespace

TEST(Cp437Text, UpperCasesAToZAndTheSevenAccentedLetters) {
  // '{' follows 'z' in ASCII and marks the end of the range. 0xA0 is á, whose capital the code
  // page lacks, so it must stay as it is.
  const std::string small = "az\x84\x94\x81\x82\xa4\x86\x87\xa0{";
  std::string upper;
  for (const char byte : small) upper += static_cast<char>(Cp437UpperCase(byte));
  EXPECT_EQ(upper, "AZ\x8e\x99\x9a\x90\xa5\x8f\x80\xa0{");
}

TEST(Cp437Text, EveryByteSurvivesTheTripToUtf8AndBack) {
  for (int byte = 0; byte < 256; ++byte) {
    // Built by length, so that byte 0 makes a string of one character and not an empty one.
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8TextAsCp437(Cp437TextAsUtf8(text)), text) << byte;
  }
  EXPECT_EQ(Cp437TextAsUtf8("A\xff"), "A\u00a0");  // shown as a blank, spelt as itself
  EXPECT_EQ(Cp437Glyph(0xFF), U' ');
}

TEST(Cp437Text, ConvertsToAndFromUtf8) {
  // The blank before \x01 shows that ordinary spaces pass through, and \x01 itself comes out as a
  // control character, not as ☺.
  EXPECT_EQ(Cp437TextAsUtf8("CAF\x90 \x01"), "CAF\u00c9 \x01");
  EXPECT_EQ(Utf8TextAsCp437("caf\u00e9\u2592"), std::optional<std::string>("caf\x82\xb1"));
  EXPECT_EQ(Utf8TextAsCp437("\u20ac"), std::nullopt);  // the code page has no euro sign
  EXPECT_EQ(Utf8TextAsCp437("\xff"), std::nullopt);    // not UTF-8
}
