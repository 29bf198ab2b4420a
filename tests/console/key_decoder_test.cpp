/*
 * Feeds raw terminal bytes to DecodeKeys and compares the PC key strings that come out. The key
 * table is built from a made-up terminal's strings, so no real terminal or terminfo entry is
 * needed. DecodeKeys keeps nothing between calls here: it reports how many bytes it used, and the
 * caller must pass the unused ones again with whatever arrives next. Its last argument says that
 * no more will come, which turns a waiting piece into keys or drops it.
 */
#include "platform/console/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <clocale>

using namespace sharelock::console;

namespace {

constexpr int CtrlLeftCode = 600;  // as ncurses might allocate it at run time

// Plays the lookup of key codes by capability name. 0 means the terminal has no such key.
int FakeKeyCode(const char* capability) {
  return std::string(capability) == "kLFT5" ? CtrlLeftCode : 0;
}

// Some of xterm's key strings, in its keypad mode.
TerminalKeys FakeTerminal() {
  // The function key numbers follow xterm's blocks of twelve: 13 to 24 with Shift, 25 to 36 with
  // Ctrl, 37 to 48 with Ctrl+Shift, 49 to 60 with Alt. So KEY_F(34) is the tenth of the Ctrl
  // block, Ctrl+F10, and KEY_F(58) is Alt+F10. CtrlLeftCode + 1 has a string but no scan code, to
  // show what happens to a key the table cannot place.
  const TerminalKeyString strings[] = {
      {"\x1bOA", KEY_UP},       {"\x1bOB", KEY_DOWN},        {"\x1bOH", KEY_HOME},
      {"\x1bOw", KEY_A1},       {"\x1b[3;2~", KEY_SDC},      {"\x1b[24~", KEY_F(12)},
      {"\x1b[1;2P", KEY_F(13)}, {"\x1b[21;5~", KEY_F(34)},   {"\x1b[21;3~", KEY_F(58)},
      {"\x1b[1;6P", KEY_F(37)}, {"\x1b[1;5D", CtrlLeftCode}, {"\x1b[1;7D", CtrlLeftCode + 1},
      {"\x1bOM", KEY_ENTER},    {"\x7f", KEY_BACKSPACE},     {"\x1b[<", KEY_MOUSE},
      {"\x1b[3~", KEY_DC},      {"\x1b[3~~", KEY_F(1)},  // one key string the start of another
  };
  return MakeTerminalKeys(strings, MakeKeyCodeScans(FakeKeyCode));
}

// Takes the scan code in decimal: Home is 71, which is the 47 in the "00 47" that the device tests
// see.
std::string Extended(int scan) { return ExtendedKeyString(static_cast<unsigned char>(scan)); }

struct DecoderCase {
  const char* What;
  std::string Bytes;
  std::vector<std::string> Keys;
  std::size_t Unused = 0;  // bytes left at the end while more may come
};

TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeyStrings) {
  // The cases with accented and box characters are UTF-8, so the locale has to be a UTF-8 one.
  std::setlocale(LC_ALL, "C.UTF-8");
  const TerminalKeys keys = FakeTerminal();
  // Some strings are written in two pieces because a hex escape takes in every hex digit after it:
  // "\x1b" followed directly by "a" would be read as the single escape \x1ba.
  const DecoderCase cases[] = {
      {"letter", "a", {"a"}},
      {"Up", "\x1bOA", {Extended(72)}},
      {"keypad Home", "\x1bOw", {Extended(71)}},
      {"shifted Del", "\x1b[3;2~", {Extended(83)}},
      {"F12", "\x1b[24~", {Extended(134)}},
      {"Shift+F1", "\x1b[1;2P", {Extended(84)}},
      {"Ctrl+F10", "\x1b[21;5~", {Extended(103)}},
      {"Alt+F10", "\x1b[21;3~", {Extended(113)}},
      {"Ctrl+Shift+F1 has no PC key", "\x1b[1;6P", {}},
      {"run-time Ctrl+Left", "\x1b[1;5D", {Extended(115)}},
      {"unknown key code", "\x1b[1;7D", {}},
      {"keypad Enter", "\x1bOM", {"\r"}},
      {"Backspace key", "\x7f", {"\b"}},
      {"Backspace as ^H", "\b", {"\b"}},
      {"Ctrl+Z", "\x1a", {"\x1a"}},
      {"Ctrl+C", "\x03", {"\x03"}},
      {"Ctrl+@", std::string(1, '\0'), {Extended(3)}},
      {"Esc then a key", "\x1b\x1bOA", {"\x1b", Extended(72)}},
      {"Esc Esc",
       "\x1b\x1b"
       "a",
       {"\x1b", Extended(30)}},
      {"Alt+q", "\x1bq", {Extended(16)}},
      {"Alt+Shift+M", "\x1bM", {Extended(50)}},
      {"Alt+0",
       "\x1b"
       "0",
       {Extended(129)}},
      {"Esc and a key with no Alt form", "\x1b;", {"\x1b", ";"}},
      {"cursor key in the other mode", "\x1b[A", {Extended(72)}},
      {"SS3 End", "\x1bOF", {Extended(79)}},
      {"unknown CSI sequence dropped whole", "\x1b[1;9Xb", {"b"}},
      {"unknown SS3 sequence dropped", "\x1bOx", {}},
      {"a broken CSI keeps the byte that broke it", "\x1b[1\x01", {"\x01"}},
      {"a key string that another starts with", "\x1b[3~x", {Extended(83), "x"}},
      {"its longer form", "\x1b[3~~", {Extended(59)}},
      {"a key the PC lacks is taken whole", "\x1b[<z", {"z"}},
      {"e acute", "\xc3\xa9", {"\x82"}},
      {"no-break space", "\xc2\xa0", {"\xff"}},
      {"box drawing", "\xe2\x95\x90", {"\xcd"}},
      {"euro sign dropped", "\xe2\x82\xac", {}},
      {"a control glyph is not typed", "\xe2\x98\xba", {}},
      {"an undecodable byte gives nothing, the next key still comes",
       "\xff"
       "a",
       {"a"}},
      {"a character cut short by another",
       "\xc3"
       "a",
       {"a"}},
      {"typed ahead", "x\x1bOBy\x1b[A\xc3\xa9", {"x", Extended(80), "y", Extended(72), "\x82"}},

      // The end of what has arrived may be the start of a longer key.
      {"lone Esc waits", "a\x1b", {"a"}, 1},
      {"Esc [ waits", "\x1b[", {}, 2},
      {"Esc O waits", "\x1bO", {}, 2},
      {"part of a key string waits", "\x1b[1;5", {}, 5},
      {"part of another sequence waits", "\x1b[99;9", {}, 6},
      {"a key string that may grow waits", "\x1b[3~", {}, 4},
      {"part of a character waits", "x\xe2\x82", {"x"}, 2},
  };
  for (const DecoderCase& decoded : cases) {
    // With false, a tail that could still grow into a longer key stays unused.
    const DecodedKeys result = DecodeKeys(decoded.Bytes, keys, false);
    EXPECT_EQ(result.Keys, decoded.Keys) << decoded.What;
    // For "x\xe2\x82" that is 3 - 2 = 1: the x is used and the two bytes of the unfinished
    // character are left.
    EXPECT_EQ(result.Used, decoded.Bytes.size() - decoded.Unused) << decoded.What;
  }
}

// Once the escape delay has run out, what is left is what it is alone.
TEST(KeyDecoder, WhatIsLeftWhenNoMoreComes) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const TerminalKeys keys = FakeTerminal();
  // The same tails that wait above, now settled. Esc [ becomes two keys, but a sequence that has
  // got further, such as Esc [1;5, is dropped, so that its digits are not taken for typing.
  const DecoderCase cases[] = {
      {"lone Esc", "\x1b", {"\x1b"}},
      {"Esc Esc", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"Esc [", "\x1b[", {"\x1b", "["}},
      {"Alt+O", "\x1bO", {Extended(24)}},
      {"part of a sequence dropped", "\x1b[1;5", {}},
      {"a key string that could have grown", "\x1b[3~", {Extended(83)}},
      {"part of a character dropped", "\xe2\x82", {}},
  };
  for (const DecoderCase& decoded : cases) {
    const DecodedKeys result = DecodeKeys(decoded.Bytes, keys, true);
    EXPECT_EQ(result.Keys, decoded.Keys) << decoded.What;
    // Nothing may be left over here, or the caller would hold bytes that no later input completes.
    EXPECT_EQ(result.Used, decoded.Bytes.size()) << decoded.What;
  }
}

// Every way of cutting a run of keys in two, the first part decoded before
// the rest arrives, gives the same keys as the whole.
TEST(KeyDecoder, ASplitAnywhereGivesTheSameKeys) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const TerminalKeys keys = FakeTerminal();
  // Eleven keys: a, Up, Ctrl+Left, é, Alt+q, Del, x, Up, Alt+F10, ═ and z. The final z leaves
  // nothing waiting, so decoding with false uses the whole run.
  const std::string typed = "a\x1bOA\x1b[1;5D\xc3\xa9\x1bq\x1b[3~x\x1b[A\x1b[21;3~\xe2\x95\x90z";
  const std::vector<std::string> whole = DecodeKeys(typed, keys, false).Keys;
  ASSERT_EQ(whole.size(), 11u);
  // Both ends are included, so one of the two parts is also tried empty.
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    const DecodedKeys first = DecodeKeys(typed.substr(0, cut), keys, false);
    std::vector<std::string> got = first.Keys;
    // Starts at first.Used, not at the cut. Cut at 2, the first part is "a" and Esc; only the a is
    // used, so the rest begins again at the Esc and finds Up.
    const DecodedKeys rest = DecodeKeys(typed.substr(first.Used), keys, false);
    got.insert(got.end(), rest.Keys.begin(), rest.Keys.end());
    EXPECT_EQ(got, whole) << "cut at " << cut;
    EXPECT_EQ(first.Used + rest.Used, typed.size()) << "cut at " << cut;
  }
}

}  // namespace
