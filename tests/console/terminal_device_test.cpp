// The terminal device, end to end: a small program on the console alone
// (tests/support/console_demo.cpp) in a pseudo-terminal read by libvterm.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/codepage/cp437.h"
#include "tests/support/terminal_session.h"

using namespace sharelock::codepage;
using namespace sharelock::test_support;

namespace {

// The path of the demo program, which the build passes in as a macro.
const std::string Demo = CONSOLE_DEMO_BINARY;

// Eight rows, 4 to 11. Byte 0x41 is 65, so it stands in row 4 + 65 / 32 = 6 and column 1 + 65 % 32
// = 2.
constexpr int FirstGlyphRow = 4;       // bytes 0..255, 32 to a row
// Eight rows again, 13 to 20. Attribute 0x1F stands in row 14, column 16.
constexpr int FirstAttributeRow = 13;  // row 13 + background, column 1 + foreground
constexpr int BlinkRow = 21;

// The default of 24 rows is one fewer than the demo writes, so row 25 with its "END" is seen only
// by tests that ask for more or resize.
TerminalOptions On(const std::string& term, int rows = 24, int columns = 80) {
  TerminalOptions options;
  options.Term = term;
  options.Rows = rows;
  options.Columns = columns;
  return options;
}

// The whole first screen is drawn (ncurses draws top to bottom).
bool Started(TerminalSession& demo) {
  // The blinking row is the last one that also fits on 24 rows among those the tests read at once,
  // so its arrival means that the glyph and attribute tables above it are there.
  return demo.WaitForRow(1, "console demo") && demo.WaitForRow(BlinkRow, "B");
}

// The '#' closes the key's bytes. Without it "KEY 00 " would also match the start of "KEY 00 47
// #". The number after it counts the keys so far.
bool KeyShown(TerminalSession& demo, const std::string& hex) {
  return demo.WaitForRow(2, "KEY " + hex + "#");
}

// The user's terminal as it was: modes, normal screen, a visible cursor.
void ExpectTerminalPutBack(TerminalSession& demo) {
  EXPECT_TRUE(SameModes(demo.Modes(), FreshTerminalModes()));
  EXPECT_FALSE(demo.AlternateScreen());
  EXPECT_TRUE(demo.CursorVisible());
}

// PC colour order to the terminal's (ANSI) order, written out for the test.
int Ansi(int pcColour) {
  // Kept apart from TerminalColourOf, so that an error there cannot cancel itself out. Ansi(14) is
  // order[6] + 8 = 11.
  const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pcColour & 7] + (pcColour & 8);
}

TEST(TerminalDevice, EveryByteShowsAsItsPcGlyph) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  for (int byte = 0; byte < 256; ++byte) {
    const CellView cell = demo.Cell(FirstGlyphRow + byte / 32, 1 + byte % 32);
    std::string expected;
    const char32_t glyph = Cp437Glyph(static_cast<unsigned char>(byte));
    // An ASCII glyph is compared as it stands. This branch also takes 0x00 and 0xFF, which show as
    // blanks and could not be told from 0x20 if the screen were turned back into bytes.
    const std::string utf8 = glyph < 0x80 ? std::string(1, static_cast<char>(glyph)) : "";
    if (!utf8.empty()) {
      EXPECT_EQ(cell.Text, utf8) << byte;
    } else {
      // The row is turned back into CP437 and compared byte for byte. The string counts from 0,
      // whereas Cell counts columns from 1.
      EXPECT_EQ(demo.RowCp437(FirstGlyphRow + byte / 32)[byte % 32], static_cast<char>(byte))
          << byte;
    }
  }
}

TEST(TerminalDevice, SixteenColoursInPcOrder) {
  TerminalSession demo(Demo, {}, On("xterm-256color"));
  ASSERT_TRUE(Started(demo));
  // Stops at 128 because bit 7 is the blink; that bit has its own row, checked after the loop.
  for (int attribute = 0; attribute < 128; ++attribute) {
    const CellView cell = demo.Cell(FirstAttributeRow + attribute / 16, 1 + attribute % 16);
    EXPECT_EQ(cell.Foreground, Ansi(attribute & 15)) << attribute;
    EXPECT_EQ(cell.Background, Ansi(attribute >> 4)) << attribute;
    EXPECT_FALSE(cell.Bold || cell.Blink || cell.Reverse) << attribute;
  }
  const CellView blinking = demo.Cell(BlinkRow, 1);
  EXPECT_TRUE(blinking.Blink);
  EXPECT_EQ(blinking.Foreground, Ansi(14));
}

TEST(TerminalDevice, EightColoursShowIntensityAsBold) {
  // Plain "xterm" offers eight colours, so 0x1F must come out as colour 7 in bold and not as
  // colour 15.
  TerminalSession demo(Demo, {}, On("xterm"));
  ASSERT_TRUE(Started(demo));
  for (int attribute = 0; attribute < 128; ++attribute) {
    const CellView cell = demo.Cell(FirstAttributeRow + attribute / 16, 1 + attribute % 16);
    EXPECT_EQ(cell.Foreground, Ansi(attribute & 7)) << attribute;
    EXPECT_EQ(cell.Background, Ansi(attribute >> 4)) << attribute;
    EXPECT_EQ(cell.Bold, (attribute & 8) != 0) << attribute;
  }
}

TEST(TerminalDevice, WithoutColoursTheMonochromeDisplaysAttributes) {
  TerminalSession demo(Demo, {}, On("xterm-mono"));
  ASSERT_TRUE(Started(demo));
  const auto at = [&](int attribute) {
    return demo.Cell(FirstAttributeRow + attribute / 16, 1 + attribute % 16);
  };
  // -1 is the terminal's default colour: no colour was set at all.
  EXPECT_EQ(at(0x07).Foreground, -1);
  EXPECT_FALSE(at(0x07).Reverse || at(0x07).Bold || at(0x07).Underline);
  EXPECT_TRUE(at(0x0F).Bold);
  EXPECT_TRUE(at(0x70).Reverse);
  EXPECT_TRUE(at(0x01).Underline);
  // Attribute 0x00 is hidden, so the cell reads as a blank, while 0x17 in the same table shows its
  // X.
  EXPECT_EQ(at(0x00).Text, " ");
  EXPECT_EQ(at(0x17).Text, "X");
  EXPECT_FALSE(at(0x17).Reverse || at(0x17).Underline);
}

TEST(TerminalDevice, AnEightyByTwentyFourTerminalShowsRowsOneToTwentyFour) {
  TerminalSession small(Demo, {}, On("xterm-256color", 24));
  TerminalSession full(Demo, {}, On("xterm-256color", 25));
  ASSERT_TRUE(Started(small));
  ASSERT_TRUE(Started(full));
  // Row 25 is the last to arrive, so the larger screen is complete before the two are compared.
  // The smaller one must simply lack that row, without scrolling or moving the others.
  ASSERT_TRUE(full.WaitForRow(25, "END"));
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(small.Row(row), full.Row(row)) << row;
}

TEST(TerminalDevice, ASmallTerminalShowsANoticeKeepsKeysAndGoesOnWhenItGrows) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  // Resize takes rows first, but the notice gives columns first, hence "60 x 20" below.
  demo.Resize(20, 60);
  demo.Type("g");  // the next Present waits for room
  ASSERT_TRUE(demo.WaitForRow(1, "sharelock needs 80 x 24: this terminal is 60 x 20"));
  // Typed while only the notice is on the screen. The key has to be kept and turn up once there is
  // room again.
  demo.Type("z");
  demo.Resize(24, 80);
  ASSERT_TRUE(demo.WaitForRow(1, "console demo"));
  EXPECT_TRUE(KeyShown(demo, "7A ")) << demo.Screen();
  // The row of bytes 0x40 to 0x5F, since 0x40 / 32 is 2. It shows that the tables are back as well
  // as the top line.
  EXPECT_TRUE(demo.WaitForRow(FirstGlyphRow + 2, "@ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

TEST(TerminalDevice, AResizeRedraws) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  // No key is typed here, so the redraw has to come from the change of size alone. With 30 rows,
  // row 25 comes into view.
  demo.Resize(30, 100);
  ASSERT_TRUE(demo.WaitForRow(25, "END"));
  EXPECT_TRUE(demo.WaitForRow(1, "console demo"));
  EXPECT_TRUE(demo.WaitForRow(FirstGlyphRow + 3, "`abcdefghijklmnopqrstuvwxyz"));
}

TEST(TerminalDevice, CursorShapeAndVisibilityFollowTheModel) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  EXPECT_FALSE(demo.CursorVisible());
  // The demo's letters: v shows the cursor, h hides it, b makes it a block, u an underline, and q
  // quits.
  demo.Type("v");
  ASSERT_TRUE(KeyShown(demo, "76 "));
  EXPECT_TRUE(demo.CursorVisible());
  // The shape has its own escape sequence, which may arrive after the text, so it is waited for.
  EXPECT_TRUE(demo.WaitFor([&] { return demo.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  demo.Type("b");
  EXPECT_TRUE(demo.WaitFor([&] { return demo.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  EXPECT_FALSE(demo.CursorBlinks());
  demo.Type("u");
  EXPECT_TRUE(demo.WaitFor([&] { return demo.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  demo.Type("h");
  ASSERT_TRUE(KeyShown(demo, "68 "));
  EXPECT_FALSE(demo.CursorVisible());
  // Quits with the cursor hidden, so the visible cursor checked afterwards can only come from the
  // demo's own tidying up.
  demo.Type("q");
  ASSERT_EQ(demo.WaitForExit(), 0);
  ExpectTerminalPutBack(demo);
}

TEST(TerminalDevice, KeysArriveAsPcKeyStrings) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  struct Case {
    std::function<void()> Press;
    std::string Hex;
  };
  const Case cases[] = {
      {[&] { demo.Press(VTERM_KEY_HOME); }, "00 47 "},
      {[&] { demo.Press(VTERM_KEY_LEFT, VTERM_MOD_CTRL); }, "00 73 "},
      {[&] { demo.PressFunction(10, VTERM_MOD_ALT); }, "00 71 "},
      {[&] { demo.PressAlt('q'); }, "00 10 "},
      {[&] { demo.Press(VTERM_KEY_ESCAPE); }, "1B "},
      {[&] { demo.Press(VTERM_KEY_BACKSPACE); }, "08 "},
      {[&] { demo.Press(VTERM_KEY_KP_ENTER); }, "0D "},
      {[&] { demo.PressCtrl('z'); }, "1A "},
      {[&] { demo.Type("\u00e9"); }, "82 "},
  };
  // Each key is waited for before the next is pressed. Otherwise the Esc could join the key after
  // it and be read as an Alt key. No two cases share the same bytes, so the text left by the
  // previous key cannot pass for the next one.
  for (const Case& key : cases) {
    key.Press();
    EXPECT_TRUE(KeyShown(demo, key.Hex)) << key.Hex << "\n" << demo.Row(2);
  }
}

// A paste, then keys whose bytes come apart as over a slow link (the
// escape delay made long, so that a loaded machine cannot stretch the gap
// past it): every key once, in order, none made of a sequence's pieces.
TEST(TerminalDevice, TypedAheadAndSplitKeysArriveWhole) {
  TerminalOptions options;
  // In milliseconds: a lone Esc is held for three seconds before it counts as a key.
  options.Environment = {"ESCDELAY=3000"};
  TerminalSession demo(Demo, {}, options);
  ASSERT_TRUE(Started(demo));
  const std::string plain = "acdefijklmnoprtwxyz";  // letters the demo does nothing with
  std::string pasted;
  for (int i = 0; i < 300; ++i) pasted += plain[i % plain.size()];
  // Makes the last letter a known one: 299 % 19 is 14, which would have given a t.
  pasted.back() = 'm';
  demo.Send(pasted);
  // The count matters as much as the letter: 300 means that no key of the paste was lost or
  // doubled.
  ASSERT_TRUE(demo.WaitForRow(2, "KEY 6D #300")) << demo.Row(2);
  const std::pair<const char*, const char*> halves[] = {
      {"\x1b[1;", "5D"},  // Ctrl+Left
      {"\x1b", "[6~"},    // PgDn
      {"\x1b", "q"},      // Alt+Q
      {"\xc3", "\xa9"},   // e acute
  };
  const char* shown[] = {"KEY 00 73 #301", "KEY 00 51 #302", "KEY 00 10 #303", "KEY 82 #304"};
  for (std::size_t i = 0; i < std::size(halves); ++i) {
    demo.Send(halves[i].first);
    // Gives the demo time to take in the first half alone, still far below the escape delay.
    demo.WaitForQuiet(20ms);
    demo.Send(halves[i].second);
    EXPECT_TRUE(demo.WaitForRow(2, shown[i])) << demo.Row(2);
  }
}

TEST(TerminalDevice, TheBellRings) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  demo.Type("g");
  EXPECT_TRUE(demo.WaitFor([&] { return demo.Bells() == 1; }));
}

// Status is 128 plus the signal's number, as a shell reports it: 130 for SIGINT (2), 143 for
// SIGTERM (15) and 129 for SIGHUP (1). Ctrl+C as a key must end with the same status as SIGINT.
struct BreakCase {
  const char* What;
  int Signal;  // 0: Ctrl+C typed
  int Status;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of its
// raw bytes.
void PrintTo(const BreakCase& breaking, std::ostream* out) { *out << breaking.What; }

class BreakingIn : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakingIn, EndsTheRunAndPutsTheTerminalBack) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  // Changes the cursor first, so that there is something to put back, and waits until both keys
  // are handled before breaking in.
  demo.Type("vb");
  ASSERT_TRUE(KeyShown(demo, "62 "));
  if (GetParam().Signal == 0) {
    demo.PressCtrl('c');
  } else {
    demo.Signal(GetParam().Signal);
  }
  EXPECT_EQ(demo.WaitForExit(), GetParam().Status);
  ExpectTerminalPutBack(demo);
}

// The last argument makes What the test's name, so it may hold only letters, digits and
// underscores, and no two cases may share one.
INSTANTIATE_TEST_SUITE_P(Breaks, BreakingIn,
                         ::testing::Values(BreakCase{"CtrlC", 0, 130},
                                           BreakCase{"SIGINT", SIGINT, 130},
                                           BreakCase{"SIGTERM", SIGTERM, 143},
                                           BreakCase{"SIGHUP", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.What); });

TEST(TerminalDevice, AfterAStopItTakesItsModesBackAndRedraws) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  // SIGSTOP cannot be caught, so the demo has no chance to put the terminal back before it stops.
  demo.Signal(SIGSTOP);
  ASSERT_TRUE(demo.WaitFor([&] { return demo.Stopped(); }));
  // Does what a shell and its commands might do meanwhile: ordinary modes and a wiped screen. It
  // must wait for the stop, or the demo could still be drawing.
  demo.SetModes(FreshTerminalModes());
  demo.ShowOnScreen("\x1b[2J");
  demo.Signal(SIGCONT);
  ASSERT_TRUE(demo.WaitForRow(1, "console demo"));
  // Modes unlike the fresh ones mean the demo has set its own again; the key typed next shows that
  // they work.
  EXPECT_FALSE(SameModes(demo.Modes(), FreshTerminalModes()));
  demo.Type("z");
  EXPECT_TRUE(KeyShown(demo, "7A "));
}

TEST(TerminalDevice, ACrashPutsTheTerminalBackFirst) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(Started(demo));
  demo.Type("vb");
  ASSERT_TRUE(KeyShown(demo, "62 "));
  // The s makes the demo crash. No key is waited for, only the end of the process.
  demo.Type("s");
  const std::optional<int> status = demo.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);  // SIGSEGV's 139, or a sanitizer's report and status
  ExpectTerminalPutBack(demo);
}

// Rows 1 to 25 of the screen (the demo writes on row 25), then the prompt.
TEST(TerminalDevice, TheLastScreenStaysOnTheNormalScreen) {
  // One row more than the demo's 25, which leaves a line for the prompt.
  TerminalSession demo(Demo, {}, On("xterm-256color", 26));
  ASSERT_TRUE(Started(demo));
  demo.Type("q");
  ASSERT_EQ(demo.WaitForExit(), 0);
  EXPECT_FALSE(demo.AlternateScreen());
  EXPECT_EQ(demo.Row(1).substr(0, 12), "console demo");
  // Written on quitting, so what stays is the final screen and not the one from the start.
  EXPECT_EQ(demo.Row(22).substr(0, 3), "BYE");
  EXPECT_EQ(demo.Row(25).substr(0, 3), "END");
  EXPECT_EQ(demo.Cell(1, 1).Background, Ansi(1));
  EXPECT_EQ(demo.Cell(26, 1).Background, -1);  // below it the shell's own colours
  EXPECT_EQ(demo.CursorRow(), 26);
  EXPECT_EQ(demo.CursorColumn(), 1);
}

TEST(TerminalDevice, OutsideUtf8BoxesAreLineDrawingAndLettersAscii) {
  TerminalOptions options;
  options.Environment = {"LANG=C", "LC_ALL=C"};
  TerminalSession demo(Demo, {}, options);
  ASSERT_TRUE(Started(demo));
  // 0xC0 / 32 is 6, so this is row 10, and 0xC4 stands in its column 5. The demo can send only a
  // line drawing letter in this locale; the terminal turns it back into ─.
  const int boxRow = FirstGlyphRow + 0xC0 / 32;
  EXPECT_EQ(demo.Cell(boxRow, 1 + 0xC4 % 32).Text, "\u2500");
  EXPECT_EQ(demo.Cell(FirstGlyphRow + 4, 1 + 0x82 % 32).Text, "e");
}

// Bytes the locale cannot decode, sent at once with keys after them.
TEST(TerminalDevice, OutsideUtf8AnUndecodableByteLosesNoKeysAfterIt) {
  TerminalOptions options;
  options.Environment = {"LANG=C", "LC_ALL=C"};
  TerminalSession demo(Demo, {}, options);
  ASSERT_TRUE(Started(demo));
  demo.Send("\xe9x\xc3\xa9y");
  EXPECT_TRUE(KeyShown(demo, "79 ")) << demo.Row(2);
  // Only x and y count as keys. The three bytes above 0x7F give nothing, not even a placeholder.
  EXPECT_EQ(demo.Row(2).substr(0, 9), "KEY 79 #2");
}

// Also in the sanitizer build, where leak checking is on for the refusal:
// whatever the terminal library took for the attempt is given back, so the
// refusal is all the run says.
TerminalOptions Refused(const std::string& term) {
  // A build without the sanitizer takes no notice of this variable.
  TerminalOptions options = On(term);
  options.Environment = {"ASAN_OPTIONS=detect_leaks=1"};
  return options;
}

TEST(TerminalDevice, AnUnknownTerminalIsRefusedWithAReason) {
  TerminalSession demo(Demo, {}, Refused("no-such-terminal"));
  EXPECT_EQ(demo.WaitForExit(), 1);
  EXPECT_TRUE(demo.WaitForText("sharelock: unknown terminal type \"no-such-terminal\" (TERM)"));
  EXPECT_EQ(demo.Screen().find("Sanitizer"), std::string::npos) << demo.Screen();
}

// Run with no controlling terminal at all (a new session, output to a pipe).
TEST(TerminalDevice, WithoutATerminalItSaysSoAndEnds) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new session has no controlling terminal, so the demo cannot reach the one the tests were
    // started from.
    setsid();
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    execl(Demo.c_str(), Demo.c_str(), nullptr);
    // Reached only if the demo could not be started. _exit skips the exit handlers copied from the
    // test process, and 127 cannot be mistaken for the expected 1.
    _exit(127);
  }
  // The read below ends only when every copy of the write end is closed, this one included.
  close(pipeEnds[1]);
  std::string said;
  char buffer[256];
  // Reads to the end before waiting for the process; the other way round, a demo blocked on a full
  // pipe would never end.
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(said.find("sharelock: needs a terminal to run in"), std::string::npos) << said;
}

TEST(TerminalDevice, ATerminalThatCannotPlaceTheCursorIsRefused) {
  // "dumb" is a known terminal type, so this refusal differs from the one for an unknown name: the
  // entry exists but has no way to move the cursor.
  TerminalSession demo(Demo, {}, Refused("dumb"));
  EXPECT_EQ(demo.WaitForExit(), 1);
  EXPECT_TRUE(demo.WaitForText("cannot place the cursor"));
  EXPECT_EQ(demo.Screen().find("Sanitizer"), std::string::npos) << demo.Screen();
}

}  // namespace
