#include "platform/console/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {

constexpr int CtrlLeftCode = 600;  // as ncurses might allocate it at run time

int FakeKeyCode(const char* capability) {
  return std::string(capability) == "kLFT5" ? CtrlLeftCode : 0;
}

TerminalInput Key(int code) { return {true, code}; }
TerminalInput Char(int character) { return {false, character}; }

std::string Extended(int scan) { return ExtendedKeyString(static_cast<unsigned char>(scan)); }

struct DecoderCase {
  const char* What;
  std::vector<TerminalInput> Input;
  std::vector<std::string> Keys;
};

TEST(KeyDecoder, TurnsTerminalInputIntoPcKeyStrings) {
  const KeyCodeScans scans = MakeKeyCodeScans(FakeKeyCode);
  const DecoderCase cases[] = {
      {"letter", {Char('a')}, {"a"}},
      {"Up", {Key(KEY_UP)}, {Extended(72)}},
      {"keypad Home", {Key(KEY_A1)}, {Extended(71)}},
      {"shifted Del", {Key(KEY_SDC)}, {Extended(83)}},
      {"F12", {Key(KEY_F(12))}, {Extended(134)}},
      {"Shift+F1", {Key(KEY_F(13))}, {Extended(84)}},
      {"Ctrl+F10", {Key(KEY_F(34))}, {Extended(103)}},
      {"Alt+F10", {Key(KEY_F(58))}, {Extended(113)}},
      {"Ctrl+Shift+F1 has no PC key", {Key(KEY_F(37))}, {}},
      {"run-time Ctrl+Left", {Key(CtrlLeftCode)}, {Extended(115)}},
      {"unknown key code", {Key(CtrlLeftCode + 1)}, {}},
      {"keypad Enter", {Key(KEY_ENTER)}, {"\r"}},
      {"Backspace key", {Key(KEY_BACKSPACE)}, {"\b"}},
      {"Backspace as DEL", {Char(0x7F)}, {"\b"}},
      {"Ctrl+Z", {Char(26)}, {"\x1a"}},
      {"Ctrl+@", {Char(0)}, {Extended(3)}},
      {"Esc alone", {Char(27)}, {"\x1b"}},
      {"Esc then a key code", {Char(27), Key(KEY_UP)}, {"\x1b", Extended(72)}},
      {"Esc Esc", {Char(27), Char(27)}, {"\x1b", "\x1b"}},
      {"Alt+q", {Char(27), Char('q')}, {Extended(16)}},
      {"Alt+Shift+M", {Char(27), Char('M')}, {Extended(50)}},
      {"Alt+0", {Char(27), Char('0')}, {Extended(129)}},
      {"Alt+O alone", {Char(27), Char('O')}, {Extended(24)}},
      {"Esc and a key with no Alt form", {Char(27), Char(';')}, {"\x1b", ";"}},
      {"cursor key in the other mode", {Char(27), Char('['), Char('A')}, {Extended(72)}},
      {"SS3 End", {Char(27), Char('O'), Char('F')}, {Extended(79)}},
      {"unknown CSI sequence dropped whole",
       {Char(27), Char('['), Char('1'), Char(';'), Char('9'), Char('X'), Char('b')},
       {"b"}},
      {"unknown SS3 sequence dropped", {Char(27), Char('O'), Char('x')}, {}},
      {"e acute", {Char(0xE9)}, {"\x82"}},
      {"box drawing", {Char(0x2550)}, {"\xcd"}},
      {"euro sign dropped", {Char(0x20AC)}, {}},
      {"a control glyph is not typed", {Char(0x263A)}, {}},
      {"typed ahead", {Char('x'), Key(KEY_DOWN), Char('y')}, {"x", Extended(80), "y"}},
  };
  for (const DecoderCase& decoded : cases) {
    EXPECT_EQ(DecodeKeys(decoded.Input, scans), decoded.Keys) << decoded.What;
  }
}

}  // namespace
