// The field editor as a table: keys in, the field, the cursor's place in it,
// the exit key and the beeps out.

#include "ui/field_editor.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "platform/console/console.h"
#include "tests/support/program/core_fixture.h"

using namespace sharelock::core;
using namespace sharelock::ui;
using namespace sharelock::console;
using namespace sharelock::test_support;

namespace {

const std::string Backspace = "\b";
// Extended keys are built from their scan codes. The editor gets such a key as the negative of
// that code, so scan code 72 ends an edit with -72.
const std::string Home = ExtendedKey(71);
const std::string Left = ExtendedKey(75);
const std::string Right = ExtendedKey(77);
const std::string End = ExtendedKey(79);
const std::string Ins = ExtendedKey(82);
const std::string Del = ExtendedKey(83);

constexpr int FieldRow = 10;
constexpr int FieldCol = 30;

class FieldEditorTest : public CoreTest {
 protected:
  struct Result {
    std::string Text;
    int Index;
    int ExitKey;
  };

  // One edit from column 30 of row 10; the cursor's place in the field is
  // read back from the screen.
  Result Edit(std::string text, int maxLen, Flag upper) {
    // Only the row matters here: EditField takes it from the cursor and moves to the field's
    // column itself.
    MoveCursor(FieldRow, 1);
    std::int16_t exitKey = 0;
    EditField(text, FieldCol, maxLen, exitKey, upper);
    EXPECT_EQ(CursorRow(), FieldRow);
    EXPECT_TRUE(CursorVisible());
    // Column 30 is offset 29 in the row's text. The comparison catches a buffer changed without
    // being redrawn.
    EXPECT_EQ(ScreenRowText(FieldRow).substr(FieldCol - 1, maxLen), text) << "screen";
    // EditField puts the cursor at the index before it reads a key, and the key that ends the edit
    // does not move it; column 32 therefore reads back as 32 - 30 + 1 = 3.
    return {text, CursorColumn() - FieldCol + 1, exitKey};
  }
};

// One row of the key table: the starting text and the keys to press, then what must come out.
// `Result` is `MaxLen` characters long, since the field is padded with blanks or cut.
struct EditCase {
  const char* Name;
  std::string Text;
  int MaxLen;
  Flag Upper;
  // One entry may hold several keys: "XY" is X, then Y.
  std::vector<std::string> Keys;
  std::string Result;
  int Index;
  int ExitKey;
  int Bells;
};

// In "typing at the end replaces", End stops at 4, X pushes D out and the index stays at 4, then Y
// pushes X out: ABCY. In "backspace insert", two Rights reach 3, Backspace steps to 2 and deletes
// B there, and a blank enters last. The literal in "upper letters" is split because a hex escape
// takes in every hex digit after it, so the 1 would join the 8e.
const EditCase EditCases[] = {
    {"empty comes back blank", "", 4, False, {Enter}, "    ", 1, 13, 0},
    {"long text is cut", "ABCDEF", 4, False, {Enter}, "ABCD", 1, 13, 0},
    {"insert pushes the last out", "ABCD", 4, False, {Right, "X", Enter}, "AXBC", 3, 13, 0},
    {"typing at the end replaces", "ABCD", 4, False, {End, "XY", Enter}, "ABCY", 4, 13, 0},
    {"overwrite at the end", "ABCD", 4, False, {Ins, End, "XY", Enter}, "ABCY", 4, 13, 0},
    {"overwrite types over", "ABCD", 4, False, {Ins, "XY", Enter}, "XYCD", 3, 13, 0},
    {"backspace at 1 beeps", "AB", 4, False, {Backspace, Enter}, "AB  ", 1, 13, 1},
    {"backspace insert", "ABCD", 4, False, {Right, Right, Backspace, Enter}, "ACD ", 2, 13, 0},
    {"backspace overwrite",
     "ABCD",
     4,
     False,
     {Ins, Right, Right, Backspace, Enter},
     "A CD",
     2,
     13,
     0},
    {"del at the end", "ABCD", 4, False, {End, Del, Enter}, "ABC ", 4, 13, 0},
    {"del insert", "ABCD", 4, False, {Right, Del, Enter}, "ACD ", 2, 13, 0},
    {"del overwrite", "ABCD", 4, False, {Ins, Right, Del, Enter}, "ACD ", 2, 13, 0},
    {"home at 1 is silent", "AB", 4, False, {Home, Enter}, "AB  ", 1, 13, 0},
    {"left at 1 beeps", "AB", 4, False, {Left, Enter}, "AB  ", 1, 13, 1},
    {"right at the end beeps", "AB", 2, False, {Right, Right, Right, Enter}, "AB", 2, 13, 2},
    {"home after moves", "ABCD", 4, False, {Right, Right, Home, "X", Enter}, "XABC", 2, 13, 0},
    {"end on blanks", "", 4, False, {Right, End, Enter}, "    ", 1, 13, 0},
    {"end after text", "AB", 5, False, {End, Enter}, "AB   ", 3, 13, 0},
    {"end on a full field", "ABCD", 4, False, {End, Enter}, "ABCD", 4, 13, 0},
    {"end counts only blanks", "A\t", 4, False, {End, Enter}, "A\t  ", 3, 13, 0},
    {"255 ends the edit", "AB", 4, False, {"\xff"}, "AB  ", 1, 255, 0},
    {"127 is typed", "", 4, False, {"\x7f", Enter}, "\x7f   ", 2, 13, 0},
    {"ctrl+z keeps the typing", "", 4, False, {"A", CtrlZ}, "A   ", 2, 26, 0},
    {"tab", "", 4, False, {"A", "\t"}, "A   ", 2, 9, 0},
    {"esc", "", 4, False, {"\x1b"}, "    ", 1, 27, 0},
    {"up", "", 4, False, {ExtendedKey(72)}, "    ", 1, -72, 0},
    {"down", "", 4, False, {ExtendedKey(80)}, "    ", 1, -80, 0},
    {"f1", "", 4, False, {ExtendedKey(59)}, "    ", 1, -59, 0},
    {"pgup", "", 4, False, {ExtendedKey(73)}, "    ", 1, -73, 0},
    {"pgdn", "", 4, False, {ExtendedKey(81)}, "    ", 1, -81, 0},
    {"upper letters",
     "",
     4,
     True,
     {"a", "\x84", "1", Enter},
     "A\x8e"
     "1 ",
     4,
     13,
     0},
    {"lower kept", "", 4, False, {"a", Enter}, "a   ", 2, 13, 0},
    // With Upper, extended keys with scan codes 97 to 122 act as the key 32 lower.
    {"ctrl+f10 as home", "ABCD", 4, True, {Right, ExtendedKey(103), "X", Enter}, "XABC", 2, 13, 0},
    {"alt+f4 as left", "ABCD", 4, True, {ExtendedKey(107), Enter}, "ABCD", 1, 13, 1},
    {"alt+f6 as right", "ABCD", 4, True, {ExtendedKey(109), Enter}, "ABCD", 2, 13, 0},
    {"alt+f8 as end", "AB", 4, True, {ExtendedKey(111), Enter}, "AB  ", 3, 13, 0},
    {"ctrl+prtsc as ins", "ABCD", 4, True, {ExtendedKey(114), "X", Enter}, "XBCD", 2, 13, 0},
    {"ctrl+left as del", "ABCD", 4, True, {ExtendedKey(115), Enter}, "BCD ", 1, 13, 0},
    {"alt+f1 as up", "", 4, True, {ExtendedKey(104)}, "    ", 1, -72, 0},
    {"alt+f9 as down", "", 4, True, {ExtendedKey(112)}, "    ", 1, -80, 0},
    {"ctrl+right converted", "", 4, True, {ExtendedKey(116)}, "    ", 1, -84, 0},
    {"ctrl+f10 unconverted", "AB", 4, False, {ExtendedKey(103)}, "AB  ", 1, -103, 0},
    {"ctrl+left unconverted", "AB", 4, False, {ExtendedKey(115)}, "AB  ", 1, -115, 0},
};

TEST_F(FieldEditorTest, KeyTable) {
  for (const EditCase& c : EditCases) {
    // The rows count on insert mode and a bell count of zero, yet rows with Ins leave overwrite
    // mode behind, so the fixture is set up anew for each row, on top of the framework's own call.
    SetUp();
    Script(c.Keys);
    const Result result = Edit(c.Text, c.MaxLen, c.Upper);
    EXPECT_EQ(result.Text, c.Result) << c.Name;
    EXPECT_EQ(result.Index, c.Index) << c.Name;
    EXPECT_EQ(result.ExitKey, c.ExitKey) << c.Name;
    EXPECT_EQ(Bells(), c.Bells) << c.Name;
    EXPECT_TRUE(Console.Memory.Keys.empty()) << c.Name;
  }
}

TEST_F(FieldEditorTest, FieldIsWrittenInTheCurrentColoursOnTheCursorRow) {
  SetColours(7, 1);
  MoveCursor(FieldRow, 1);
  Print("Prompt?");
  Keys({"Z", Enter});
  Edit("AB", 3, False);
  // The prompt's 7 characters and 22 blanks fill columns 1 to 29, so the field starts at 30. Z
  // goes in front and pushes out the blank that padded AB to 3.
  EXPECT_EQ(Rows(FieldRow, FieldRow), "Prompt?" + std::string(22, ' ') + "ZAB\n");
  EXPECT_EQ(CellAt(FieldRow, FieldCol).Attribute, 23);
}

// The cursor shape as start * 100 + stop.
int CursorShape() {
  int start = 0;
  int stop = 0;
  BiosCursorShape(start, stop);
  return start * 100 + stop;
}

// The shape while an edit waits for a key beyond the script.
int ShapeWhileWaiting() {
  std::int16_t exitKey = 0;
  std::string field;
  try {
    EditField(field, FieldCol, 4, exitKey, False);
  } catch (const KeysExhausted&) {
    // The exception leaves EditField before it puts the caller's shape back, so the editing shape
    // can still be read.
    return CursorShape();
  }
  ADD_FAILURE() << "the edit did not wait";
  return 0;
}

TEST_F(FieldEditorTest, ModeAndCursorShapesCarryFromFieldToField) {
  EXPECT_EQ(ShapeWhileWaiting(), 607);  // the first field: insert, underline
  // Ins is used up before the wait, and the changed mode outlives the abandoned edit. The block
  // starts at 7 / 2 = 3.
  Keys({Ins});
  EXPECT_EQ(ShapeWhileWaiting(), 307);  // overwrite, block
  EXPECT_EQ(State.InsertMode, False);

  // A later field opens in overwrite mode; a second Ins goes back.
  SetCursorShape(1, 2);  // the caller's shape
  Keys({"X", Enter});
  EXPECT_EQ(Edit("AB", 4, False).Text, "XB  ");
  // A completed edit does restore the shape, here the caller's 1 to 2.
  EXPECT_EQ(CursorShape(), 102);
  Keys({Ins, "X", Enter});
  EXPECT_EQ(Edit("AB", 4, False).Text, "XAB ");
  EXPECT_EQ(State.InsertMode, True);
  EXPECT_EQ(CursorShape(), 102);
}

TEST_F(FieldEditorTest, MonochromeShapes) {
  // The mode must change before the first edit, because the bottom line is chosen once, on the
  // first call.
  Console.Memory.Mode = MonochromeVideoMode;
  StartConsole(Console);
  // Insert mode takes the last two lines, 11 to 12; overwrite mode below starts at 12 / 2 = 6.
  EXPECT_EQ(ShapeWhileWaiting(), 1112);
  Keys({Ins});
  EXPECT_EQ(ShapeWhileWaiting(), 612);
  EXPECT_EQ(State.CursorBottomLine, 12);

  SetCursorShape(6, 7);
  Keys({Enter});
  Edit("", 4, False);
  EXPECT_EQ(CursorShape(), 607);
}

}  // namespace
