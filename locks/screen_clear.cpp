/*
 * Asks terminfo for the terminal's "clear" string and gives nothing if any step fails.
 */
#include "locks/screen_clear.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace sharelock::locks {

// Kept apart: <term.h> defines many short names as macros.
std::optional<std::string> ScreenClearSequence() {
  if (isatty(STDOUT_FILENO) != 1) return std::nullopt;
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return std::nullopt;
  char name[] = "clear";
  const char* sequence = tigetstr(name);
  std::optional<std::string> clear;
  // tigetstr returns null for an absent string and -1 for a name that is no string capability.
  if (sequence != nullptr && sequence != reinterpret_cast<char*>(-1)) clear = sequence;
  // The string belongs to the terminal entry, so it is copied before this frees it.
  del_curterm(cur_term);
  return clear;
}

}  // namespace sharelock::locks
