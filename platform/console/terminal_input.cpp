#include "platform/console/terminal_input.h"

#include <curses.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "platform/console/terminal_setup.h"
#include "platform/console/terminal_signals.h"

namespace {

// In a locale of one byte a character (C, POSIX, the ISO 8859 ones) the
// wide read takes a byte that the locale cannot decode for the start of a
// longer character and swallows every key typed after it, so there bytes
// are read and decoded one by one; an undecodable one gives nothing.
std::vector<TerminalInput> ReadSingleByteInput() {
  std::vector<TerminalInput> input;
  for (int value; (value = wgetch(stdscr)) != ERR;) {
    if (value >= KEY_MIN) {
      input.push_back({true, value});
    } else if (const wint_t character = btowc(value); character != WEOF) {
      input.push_back({false, static_cast<int>(character)});
    }
  }
  return input;
}

}  // namespace

std::vector<TerminalInput> ReadTerminalInput() {
  if (MB_CUR_MAX == 1) return ReadSingleByteInput();
  std::vector<TerminalInput> input;
  wint_t value = 0;
  for (;;) {
    const int kind = wget_wch(stdscr, &value);
    if (kind == ERR) break;
    input.push_back({kind == KEY_CODE_YES, static_cast<int>(value)});
  }
  return input;
}

int TerminalKeyCode(const char* name) {
  const std::string sequence = Capability(name);
  return sequence.empty() ? 0 : key_defined(sequence.c_str());
}

TerminalEvent WaitForTerminal(int terminalFd, int timeoutMs) {
  pollfd watched[2] = {{terminalFd, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
  const int ready = poll(watched, 2, timeoutMs);
  if (ready == 0) return TerminalEvent::Timeout;
  if (ready < 0) return errno == EINTR ? TerminalEvent::Signal : TerminalEvent::HungUp;
  if ((watched[1].revents & POLLIN) != 0) {
    DrainWakeDescriptor();
    return TerminalEvent::Signal;
  }
  if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return TerminalEvent::HungUp;
  return TerminalEvent::Input;
}
