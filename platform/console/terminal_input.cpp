/*
 * Turns the terminal's raw bytes into key strings and waits for input, signals or a second
 * descriptor. OpenTerminalKeyboard collects the terminal's key strings from ncurses, so ncurses
 * must be running first. After that, bytes are read directly into Pending, and TakeKeys decodes
 * them, leaving an unfinished key there. EscapeWaitMs tells the caller how long that remainder may
 * still wait before TakeKeys must be called again.
 */
#include "platform/console/terminal_input.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console/terminal_setup.h"
#include "platform/console/terminal_signals.h"

namespace sharelock::console {

namespace {

using Clock = std::chrono::steady_clock;

// ncurses numbers the keys of a terminfo entry's own capabilities (kLFT5
// and the like) from KEY_MAX up, one each; no entry has near this many.
constexpr int LastKeyCode = KEY_MAX + 1024;

bool Readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

// Everything the terminal holds, without blocking: a read is made only
// where poll saw input. A stop cuts a read short (EINTR); a hang-up is for
// the next wait to report.
bool ReadPending(std::string& pending, int fd, TerminalBytes bytes) {
  bool readAny = false;
  // Arrived means a wait has already seen input, so the first read skips the poll; later passes
  // must poll, or the read could block.
  for (bool ready = bytes == TerminalBytes::Arrived; ready || Readable(fd); ready = false) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    readAny = true;
    // A read that does not fill the buffer has emptied the terminal, which saves one more poll.
    if (static_cast<std::size_t>(got) < sizeof buffer) break;
  }
  return readAny;
}

}  // namespace

int TerminalKeyCode(const char* name) {
  const std::string sequence = Capability(name);
  return sequence.empty() ? 0 : key_defined(sequence.c_str());
}

std::vector<TerminalKeyString> TerminalKeyStrings() {
  std::vector<TerminalKeyString> strings;
  for (int code = KEY_MIN; code <= LastKeyCode; ++code) {
    // One key code may have several strings; keybound gives them by index until null, each
    // allocated for the caller to free.
    for (int count = 0;; ++count) {
      char* bytes = keybound(code, count);
      if (bytes == nullptr) break;
      strings.push_back({bytes, code});
      std::free(bytes);
    }
  }
  return strings;
}

TerminalKeyboard OpenTerminalKeyboard() {
  TerminalKeyboard keyboard;
  keyboard.Keys = MakeTerminalKeys(TerminalKeyStrings(), MakeKeyCodeScans(TerminalKeyCode));
  keyboard.EscapeDelay = std::chrono::milliseconds(get_escdelay());
  return keyboard;
}

std::vector<std::string> TakeKeys(TerminalKeyboard& keyboard, int terminalFd, TerminalBytes bytes) {
  const Clock::time_point now = Clock::now();
  // The arrival time moves only when bytes were really read, so looking again does not prolong the
  // escape delay.
  if (bytes != TerminalBytes::None && ReadPending(keyboard.Pending, terminalFd, bytes)) {
    keyboard.LastArrival = now;
  }
  if (keyboard.Pending.empty()) return {};
  // With a delay of 100 ms, an Esc read at 0 stays pending at 60 and is decoded as a lone Esc at
  // 100.
  const bool complete = now - keyboard.LastArrival >= keyboard.EscapeDelay;
  DecodedKeys decoded = DecodeKeys(keyboard.Pending, keyboard.Keys, complete);
  keyboard.Pending.erase(0, decoded.Used);
  return std::move(decoded.Keys);
}

int EscapeWaitMs(const TerminalKeyboard& keyboard) {
  if (keyboard.Pending.empty()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      keyboard.LastArrival + keyboard.EscapeDelay - Clock::now());
  // An overdue key gives 0, not a negative number, which poll would take as no time limit.
  return std::max(0, static_cast<int>(left.count()));
}

TerminalEvent WaitForTerminal(int terminalFd, int timeoutMs, int otherFd) {
  pollfd watched[3] = {
      {terminalFd, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}, {otherFd, POLLIN, 0}};
  const int ready = poll(watched, otherFd >= 0 ? 3 : 2, timeoutMs);
  if (ready == 0) return TerminalEvent::Timeout;
  if (ready < 0) return errno == EINTR ? TerminalEvent::Signal : TerminalEvent::HungUp;
  // The order sets which event wins when several are ready: the other descriptor, then a signal,
  // then a hang-up, then input. Unread input stays in the terminal for the next wait.
  if (otherFd >= 0 && (watched[2].revents & POLLIN) != 0) return TerminalEvent::Other;
  if ((watched[1].revents & POLLIN) != 0) {
    DrainWakeDescriptor();
    return TerminalEvent::Signal;
  }
  if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return TerminalEvent::HungUp;
  return TerminalEvent::Input;
}

}  // namespace sharelock::console
