/*
 * Keeps the screen as a grid of cells in memory, with a cursor and a current attribute, which
 * printing and raw video writes change directly; the device is asked to show it only before a wait
 * or a beep. Keys come the other way, from the device through a buffer of one key string to the
 * readers. StartConsole has to run first, because the key, beep and video mode functions use the
 * device without checking for null. Break and end requests are only recorded on arrival and take
 * effect in CheckBreak, which print and key operations call.
 */
#include "platform/console/console.h"

#include <array>
#include <atomic>
#include <csignal>

#include "platform/codepage/cp437.h"
#include "platform/console/console_device.h"
#include "platform/console/server_wait.h"
#include "platform/end_of_run.h"
#include "platform/run_error.h"

using namespace sharelock::codepage;

namespace sharelock::console {

namespace {

struct ConsoleModel {
  std::array<ScreenCell, ScreenRows * ScreenColumns> Cells{};
  int Row = 1;
  int Column = 1;
  int Attribute = 7;
  bool Visible = false;
  int ShapeStart = 6;
  int ShapeStop = 7;
};

ConsoleModel Model;
ConsoleDevice* Device = nullptr;
std::string Tail;
std::string PendingKey;  // a key taken from the device but not yet read

// Written from signal handlers, so nothing but a sig_atomic_t.
volatile std::sig_atomic_t BreakStatus = 0;

// An end asked for beside a file-service call (RequestEnd), 0 included;
// it is the one the user chose, so it comes before a break.
constexpr int NoEndAsked = -1;
std::atomic<int> EndStatus = NoEndAsked;

// Both requests are cleared before EndProgram, so that a print or key operation made while the run
// ends does not act on the same request again.
void CheckBreak() {
  if (BreakStatus == 0 && EndStatus.load(std::memory_order_relaxed) == NoEndAsked) return;
  const int asked = EndStatus.exchange(NoEndAsked);
  const int status = asked != NoEndAsked ? asked : BreakStatus;
  BreakStatus = 0;
  EndProgram(status);
}

ScreenCell& Cell(int row, int column) {
  return Model.Cells[(row - 1) * ScreenColumns + (column - 1)];
}

// Blanks take the current attribute, so a cleared or scrolled-in row shows the background colour
// set last.
void BlankRow(int row) {
  for (int column = 1; column <= ScreenColumns; ++column) {
    Cell(row, column) = {' ', static_cast<unsigned char>(Model.Attribute)};
  }
}

void ScrollUp() {
  // Going downwards, each row is read before it is overwritten; the other direction would copy the
  // bottom row everywhere.
  for (int row = 1; row < ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      Cell(row, column) = Cell(row + 1, column);
    }
  }
  BlankRow(ScreenRows);
}

void AdvanceRow() {
  Model.Column = 1;
  if (Model.Row == ScreenRows) {
    ScrollUp();
  } else {
    ++Model.Row;
  }
}

void CheckRange(int value, int low, int high) {
  if (value < low || value > high) RaiseError(5);
}

int ActiveSegment() {
  return BiosVideoMode() == MonochromeVideoMode ? MonochromeVideoSegment : ColourVideoSegment;
}

// The device is polled only when the buffer is empty, so the key KeyAvailable reported is the one
// ReadKeyNoWait hands out.
void FetchKey() {
  if (PendingKey.empty()) PendingKey = Device->PollKey();
}

}  // namespace

void StartConsole(ConsoleDevice& device) {
  Device = &device;
  Model = ConsoleModel{};
  // A fresh model holds character 0 with attribute 0 in its cells, so they are filled with blanks
  // in attribute 7 here.
  Model.Cells.fill({' ', 7});
  if (device.VideoMode() == MonochromeVideoMode) {
    Model.ShapeStart = 11;
    Model.ShapeStop = 12;
  }
  PendingKey.clear();
  BreakStatus = 0;
  EndStatus = NoEndAsked;
  WatchServerWaits(true);
}

void EndingBegins() {
  if (Device != nullptr) Device->EndingBegins();
}

// The device leaves the last screen readable itself; no Present first,
// which could wait on a terminal too small for the screen.
void StopConsole() {
  WatchServerWaits(false);
  if (Device != nullptr) Device->Release();
  Device = nullptr;
}

ConsoleDevice& CurrentConsoleDevice() { return *Device; }

void ClearScreen() {
  for (int row = 1; row <= ScreenRows; ++row) BlankRow(row);
  Model.Row = 1;
  Model.Column = 1;
}

void MoveCursor(int row, int column) {
  CheckRange(row, 1, ScreenRows);
  CheckRange(column, 1, ScreenColumns);
  Model.Row = row;
  Model.Column = column;
}

void MoveCursorToRow(int row) { MoveCursor(row, Model.Column); }

void MoveCursorToColumn(int column) { MoveCursor(Model.Row, column); }

int CursorRow() { return Model.Row; }

int CursorColumn() { return Model.Column; }

void Print(const std::string& text) {
  CheckBreak();
  const int length = static_cast<int>(text.size());
  const int room = ScreenColumns - Model.Column + 1;
  // Text too long for the rest of the row but not for a whole one moves to the next row unsplit:
  // at column 75 there is room for 6, so 7 characters start on the next row, while 81 start in
  // place and wrap.
  if (length > room && length <= ScreenColumns) AdvanceRow();
  for (const char byte : text) {
    Cell(Model.Row, Model.Column) = {static_cast<unsigned char>(byte),
                                     static_cast<unsigned char>(Model.Attribute)};
    // The cursor moves on as soon as column 80 is filled, so a character printed at row 25, column
    // 80 scrolls the screen at once.
    if (Model.Column == ScreenColumns) {
      AdvanceRow();
    } else {
      ++Model.Column;
    }
  }
}

void NewLine() {
  CheckBreak();
  AdvanceRow();
}

void SetColours(int foreground, int background) {
  CheckRange(foreground, 0, 31);
  CheckRange(background, 0, 15);
  // Foreground 30 on background 1 gives 14 + 16 + 128 = 158. Bit 7 comes from the foreground
  // alone, so background 9 gives the same as 1.
  Model.Attribute = foreground % 16 + 16 * (background % 8) + (foreground >= 16 ? 128 : 0);
}

int CurrentAttribute() { return Model.Attribute; }

void SetCursorVisible(bool visible) { Model.Visible = visible; }

bool CursorVisible() { return Model.Visible; }

void SetCursorShape(int startLine, int stopLine) {
  // One value out of range leaves both lines as they were; 32 is let through because bit 5 of the
  // start line hides the cursor.
  if (startLine < 0 || stopLine < 0 || startLine > 32 || stopLine > 32) return;
  Model.ShapeStart = startLine;
  Model.ShapeStop = stopLine;
}

int BiosVideoMode() { return Device->VideoMode(); }

void BiosCursorShape(int& startLine, int& stopLine) {
  startLine = Model.ShapeStart;
  stopLine = Model.ShapeStop;
}

std::string ReadVideoMemory(int segment, int offset, int count) {
  std::string bytes(static_cast<std::size_t>(count < 0 ? 0 : count), '\0');
  if (segment != ActiveSegment()) return bytes;
  for (int i = 0; i < count; ++i) {
    const int at = offset + i;
    // Positions outside the screen stay zero bytes. Inside it, offset 162 is the character of cell
    // index 81 (row 2, column 2) and 163 its attribute.
    if (at < 0 || at >= ScreenRows * VideoBytesPerRow) continue;
    const ScreenCell& cell = Model.Cells[at / 2];
    bytes[i] = static_cast<char>(at % 2 == 0 ? cell.Character : cell.Attribute);
  }
  return bytes;
}

void WriteVideoMemory(int segment, int offset, const std::string& bytes) {
  if (segment != ActiveSegment()) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int at = offset + static_cast<int>(i);
    if (at < 0 || at >= ScreenRows * VideoBytesPerRow) continue;
    ScreenCell& cell = Model.Cells[at / 2];
    (at % 2 == 0 ? cell.Character : cell.Attribute) = static_cast<unsigned char>(bytes[i]);
  }
}

ScreenCell CellAt(int row, int column) { return Cell(row, column); }

const ScreenCell* RowCells(int row) { return &Cell(row, 1); }

bool KeyAvailable() {
  CheckBreak();
  FetchKey();
  // Polling can itself record a break, which then ends the run before a key is reported.
  CheckBreak();
  return !PendingKey.empty();
}

std::string ReadKeyNoWait() {
  CheckBreak();
  FetchKey();
  CheckBreak();
  std::string key;
  key.swap(PendingKey);
  return key;
}

void WaitUntilKeyAvailable() {
  // The wait may also return for a break, without a key; the next KeyAvailable call acts on it.
  while (!KeyAvailable()) {
    Device->Present();
    Device->WaitForInput();
  }
}

std::string ReadOneKey() {
  WaitUntilKeyAvailable();
  return ReadKeyNoWait().substr(0, 1);
}

void Beep() {
  CheckBreak();
  Device->Present();
  Device->Bell();
}

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& byte : upper)
    byte = static_cast<char>(Cp437UpperCase(static_cast<unsigned char>(byte)));
  return upper;
}

void SetCommandTail(const std::string& tail) { Tail = tail; }

std::string CommandTail() {
  const auto first = Tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : Tail.substr(first);
}

// Status 0 would count as no break here; RequestEnd can carry it.
void RequestBreak(int exitStatus) { BreakStatus = exitStatus; }

void RequestEnd(int exitStatus) { EndStatus = exitStatus; }

int BreakRequested() { return BreakStatus; }

}  // namespace sharelock::console
