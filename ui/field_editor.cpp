#include "ui/field_editor.h"

#include <algorithm>
#include <string>

#include "core/keys.h"
#include "platform/console/console.h"

using namespace sharelock::core;
using namespace sharelock::console;

namespace sharelock::ui {

namespace {

constexpr int MonochromeBottomLine = 12;
constexpr int ColourBottomLine = 7;

// The codes of the characters typed into a field.
constexpr int FirstCharacterCode = 32;
constexpr int LastCharacterCode = 254;

// Underline in insert mode, a block from mid-cell down in overwrite mode.
void ShowModeCursor() {
  const int bottom = State.CursorBottomLine;
  SetCursorShape(State.InsertMode != False ? bottom - 1 : bottom / 2, bottom);
}

void FirstCallSetUp() {
  if (State.EditorInitDone != False) return;
  State.EditorInitDone = True;
  State.CursorBottomLine =
      BiosVideoMode() == MonochromeVideoMode ? MonochromeBottomLine : ColourBottomLine;
  State.InsertMode = True;
}

// The field being edited; `Index` is 1-based.
struct Field {
  std::string Buffer;
  int Col;
  int MaxLen;
  int Row;
  int Index = 1;
};

void MoveToIndex(const Field& field) { MoveCursorToColumn(field.Col + field.Index - 1); }

// Rewrites the field from the index on; the cursor stands at the index.
void RedrawFromIndex(const Field& field) {
  SetCursorVisible(false);
  Print(field.Buffer.substr(field.Index - 1));
  MoveCursorToRow(field.Row);
}

// The characters after the index move one place left; a blank enters last.
void DeleteAtIndex(Field& field) {
  field.Buffer.erase(field.Index - 1, 1);
  field.Buffer += ' ';
}

void Backspace(Field& field) {
  if (field.Index == 1) {
    Beep();
    return;
  }
  --field.Index;
  MoveToIndex(field);
  if (State.InsertMode != False) {
    DeleteAtIndex(field);
  } else {
    field.Buffer[field.Index - 1] = ' ';
  }
  RedrawFromIndex(field);
}

void TypeCharacter(Field& field, char character) {
  SetCursorVisible(false);
  if (State.InsertMode != False) {
    field.Buffer.insert(field.Buffer.begin() + (field.Index - 1), character);
    field.Buffer.pop_back();
    Print(field.Buffer.substr(field.Index - 1));
  } else {
    field.Buffer[field.Index - 1] = character;
    Print(std::string(1, character));
  }
  MoveCursorToRow(field.Row);
  if (field.Index < field.MaxLen) ++field.Index;
}

// After the last character that is not a blank, at most the last position.
void MoveToEnd(Field& field) {
  const auto last = field.Buffer.find_last_not_of(' ');
  field.Index = last == std::string::npos ? 1 : std::min(static_cast<int>(last) + 2, field.MaxLen);
}

// Acts on one key; false when the key ends the edit.
bool ActOnKey(Field& field, int code) {
  switch (code) {
    case BackspaceKeyCode:
      Backspace(field);
      return true;
    case EnterKeyCode:
    case EscKeyCode:
    case UpKeyCode:
    case DownKeyCode:
      return false;
    case LeftKeyCode:
      if (field.Index == 1) {
        Beep();
      } else {
        --field.Index;
      }
      return true;
    case RightKeyCode:
      if (field.Index == field.MaxLen) {
        Beep();
      } else {
        ++field.Index;
      }
      return true;
    case HomeKeyCode:
      field.Index = 1;
      return true;
    case EndKeyCode:
      MoveToEnd(field);
      return true;
    case InsKeyCode:
      State.InsertMode = static_cast<Flag>(~State.InsertMode);
      ShowModeCursor();
      return true;
    case DelKeyCode:
      DeleteAtIndex(field);
      RedrawFromIndex(field);
      return true;
    default:
      if (code < FirstCharacterCode || code > LastCharacterCode) return false;
      TypeCharacter(field, static_cast<char>(code));
      return true;
  }
}

}  // namespace

void EditField(std::string& text, int col, int maxLen, std::int16_t& exitKey, Flag upper) {
  int savedStartLine = 0;
  int savedStopLine = 0;
  BiosCursorShape(savedStartLine, savedStopLine);
  FirstCallSetUp();

  Field field{(text + std::string(maxLen, ' ')).substr(0, maxLen), col, maxLen, 0};
  MoveCursorToColumn(col);
  field.Row = CursorRow();
  Print(field.Buffer);
  MoveCursor(field.Row, col);
  ShowModeCursor();

  bool editing = true;
  while (editing) {
    MoveToIndex(field);
    SetCursorVisible(true);
    std::string key = ReadNextKey();
    if (upper != False) key = UpperCase(key);
    exitKey = static_cast<std::int16_t>(KeyCodeOf(key));
    editing = ActOnKey(field, exitKey);
  }

  text = field.Buffer;
  SetCursorShape(savedStartLine, savedStopLine);
}

}  // namespace sharelock::ui
