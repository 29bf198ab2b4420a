/*
 * Turns console rows into text that tests can compare.
 */
#include "tests/support/program/screen_text.h"

#include "platform/console/memory_console.h"

using namespace sharelock::console;

namespace sharelock::test_support {

std::string ScreenText(int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    std::string line = ScreenRowText(row);
    for (char& character : line) {
      // Done before the trimming, so zero bytes at the end of a row stay visible.
      if (character == '\0') character = '~';
    }
    // In a blank row the search gives npos, and npos + 1 is 0, which erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

}  // namespace sharelock::test_support
