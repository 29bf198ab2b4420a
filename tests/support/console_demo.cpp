// A small program on the terminal console alone, for testing the console
// and the harness apart from the program's own logic.
//
// Screen: row 1 a title; rows 4 to 11 every byte 0..255, 32 to a row, in
// attribute 0x17; rows 13 to 20 an "X" in each of the 128 attributes
// without blink (row 13 + background, column 1 + foreground), and row 21
// one blinking cell; row 25 "END". Keys: q quits ("BYE" on row 22), b and u set a block
// or underline cursor, h and v hide and show it, g beeps, s crashes;
// any other key is shown in hex on row 2.

#include <csignal>
#include <cstdio>

#include "platform/console/console.h"
#include "platform/console/terminal_device.h"
#include "platform/end_of_run.h"

using namespace sharelock::console;
using namespace sharelock;

namespace {

void PutCell(int row, int column, unsigned char character, unsigned char attribute) {
  const std::string bytes = {static_cast<char>(character), static_cast<char>(attribute)};
  WriteVideoMemory(ColourVideoSegment, (row - 1) * VideoBytesPerRow + (column - 1) * 2, bytes);
  WriteVideoMemory(MonochromeVideoSegment, (row - 1) * VideoBytesPerRow + (column - 1) * 2, bytes);
}

void DrawScreen() {
  SetColours(7, 1);
  ClearScreen();
  Print("console demo");
  for (int byte = 0; byte < 256; ++byte) {
    PutCell(4 + byte / 32, 1 + byte % 32, static_cast<unsigned char>(byte), 0x17);
  }
  for (int attribute = 0; attribute < 128; ++attribute) {
    PutCell(13 + attribute / 16, 1 + attribute % 16, 'X', static_cast<unsigned char>(attribute));
  }
  PutCell(21, 1, 'B', 0x9E);
  MoveCursor(25, 1);
  Print("END");
  MoveCursor(2, 1);
}

std::string Hex(const std::string& key) {
  std::string text;
  for (const char byte : key) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(byte));
    text += digits;
  }
  return text;
}

[[noreturn]] void Run() {
  DrawScreen();
  int keys = 0;
  for (;;) {
    WaitUntilKeyAvailable();
    const std::string key = ReadKeyNoWait();
    if (key == "q") {
      MoveCursor(22, 1);
      Print("BYE");
      NewLine();
      EndProgram(0);
    }
    if (key == "b") SetCursorShape(0, 7);
    if (key == "u") SetCursorShape(6, 7);
    if (key == "h") SetCursorVisible(false);
    if (key == "v") SetCursorVisible(true);
    if (key == "g") Beep();
    if (key == "s") std::raise(SIGSEGV);
    MoveCursor(2, 1);
    Print("KEY " + Hex(key) + "#" + std::to_string(++keys) + "        ");
    MoveCursor(2, 1);
  }
}

}  // namespace

int main() {
  StartConsole(OpenTerminalDevice());
  int status = 0;
  try {
    Run();
  } catch (const EndOfRun& end) {
    status = end.ExitStatus;
  }
  StopConsole();
  return status;
}
