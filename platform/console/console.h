#pragma once

// The text console and keyboard as the program sees them: an 80 x 25 screen
// of cells (a code-page-437 byte and an attribute byte each), a cursor, the
// current attribute, and a keyboard that yields PC key strings. What shows
// the cells and where the keys come from is the console device's business
// (console_device.h): a real terminal, or memory in the tests.
//
// Key strings: empty (no key), one character, or for an extended key the
// character 0 followed by the scan code.
//
// Ctrl+Break never arrives as a key: once it is pressed (or SIGINT, SIGTERM
// or SIGHUP arrives), the next print or key operation ends the run.

#include <cstdint>
#include <string>

namespace sharelock::console {

struct ConsoleDevice;

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int VideoBytesPerRow = ScreenColumns * 2;
inline constexpr int MonochromeVideoMode = 7;
inline constexpr int ColourVideoMode = 3;
inline constexpr int MonochromeVideoSegment = 0xB000;
inline constexpr int ColourVideoSegment = 0xB800;

// Set-up and tear-down. StartConsole resets the model (screen not cleared:
// all cells blank in attribute 7, as a freshly booted text screen), the
// cursor hidden at 1,1, attribute 7, and the shape of the device's mode.
void StartConsole(ConsoleDevice& device);
void EndingBegins();  // the exit status is chosen; the device holds off signals
void StopConsole();
ConsoleDevice& CurrentConsoleDevice();

// Screen.
void ClearScreen();
void MoveCursor(int row, int column);  // error 5 when out of range
void MoveCursorToRow(int row);         // column kept
void MoveCursorToColumn(int column);   // row kept
int CursorRow();
int CursorColumn();
void Print(const std::string& text);
void NewLine();
void SetColours(int foreground, int background);  // fg 0..31, bg 0..15, else error 5
int CurrentAttribute();
void SetCursorVisible(bool visible);
bool CursorVisible();
void SetCursorShape(int startLine, int stopLine);  // a value above 32 is ignored

// The two video BIOS calls the program makes: function 0Fh (the video mode)
// and function 03h (the cursor's start and stop scan lines).
int BiosVideoMode();
void BiosCursorShape(int& startLine, int& stopLine);

// Raw video memory: cell (r, c) at offset (r-1)*160 + (c-1)*2, character then
// attribute, in the segment of the current video mode. Other segments read
// as zero bytes and ignore writes.
std::string ReadVideoMemory(int segment, int offset, int count);
void WriteVideoMemory(int segment, int offset, const std::string& bytes);

// Cell access for renderers and tests.
struct ScreenCell {
  unsigned char Character;
  unsigned char Attribute;
};
ScreenCell CellAt(int row, int column);
const ScreenCell* RowCells(int row);  // the row's 80 cells, valid until the next change

// Keyboard.
bool KeyAvailable();           // never waits; the key stays pending
std::string ReadKeyNoWait();   // key string, empty when none is pending
std::string ReadOneKey();      // waits; an extended key yields "\0", its scan code dropped
void WaitUntilKeyAvailable();  // blocks (in the kernel) until a key is pending

void Beep();

// a-z and the seven accented letters of code page 437, on every byte
// (so also on an extended key's scan code).
std::string UpperCase(const std::string& text);

void SetCommandTail(const std::string& tail);
std::string CommandTail();  // leading blanks removed

// Ctrl+Break: recorded here by the device (or a signal), acted on at the
// next print or key operation.
void RequestBreak(int exitStatus);
int BreakRequested();  // the exit status a pending break ends with, 0 for none

// The run ends with `exitStatus` (0 included) at the next print or key
// operation: the user left beside a file-service call (server_wait.h) on a
// device that cannot end the process there.
void RequestEnd(int exitStatus);

}  // namespace sharelock::console
