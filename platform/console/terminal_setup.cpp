#include "platform/console/terminal_setup.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/console/terminal_signals.h"

namespace sharelock::console {

namespace {

constexpr int DefaultEscapeDelayMs = 25;  // ncurses' own 1000 ms makes Esc feel broken

[[noreturn]] void Fail(const std::string& why) {
  RemoveTerminalSignals();
  std::cerr << "sharelock: " << why << "\n";
  std::exit(1);
}

int OpenControllingTerminal() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    Fail(std::string("needs a terminal to run in (/dev/tty: ") + std::strerror(errno) + ")");
  return fd;
}

FILE* StreamOn(int fd, const char* mode) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* stream = copy < 0 ? nullptr : fdopen(copy, mode);
  if (stream == nullptr) Fail(std::string("cannot use the terminal: ") + std::strerror(errno));
  return stream;
}

void SetEscapeDelay() {
  const char* fromUser = std::getenv("ESCDELAY");
  if (fromUser == nullptr || *fromUser == '\0') set_escdelay(DefaultEscapeDelayMs);
}

// The colours are written by the program itself (terminal_text.h), so no
// colour pair is set up.
void StartColours(Terminal& terminal) {
  if (!has_colors() || ColoursRefused(std::getenv("NO_COLOR"))) return;
  start_color();
  terminal.Depth = ColourDepthOf(true, COLORS, COLOR_PAIRS);
}

// Loads the terminal's description on its own first: a newterm that
// fails leaves its memory unreachable, and the sanitizer build reports it.
void CheckTerminalType(const Terminal& terminal) {
  int found = 0;
  if (setupterm(terminal.Name.c_str(), terminal.Fd, &found) != OK) {
    if (found < 0) Fail("no terminal descriptions (terminfo) found");
    Fail("unknown terminal type \"" + terminal.Name + "\" (TERM)");
  }
  const bool placesCursor = !Capability("cup").empty();
  del_curterm(cur_term);
  if (!placesCursor) {
    Fail("the terminal \"" + terminal.Name +
         "\" cannot place the cursor; a full-screen terminal is needed");
  }
}

void SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

CursorShapeSequences ShapeSequences(const std::string& name) {
  const std::string ss = Capability("Ss");
  return CursorShapeSequencesFor(name, [&](int shape) {
    return ss.empty() ? std::string() : std::string(tiparm(ss.c_str(), shape));
  });
}

}  // namespace

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  // Padding ("$<5>") is for terminals slower than any still in use.
  std::string text = value;
  for (auto start = text.find("$<"); start != std::string::npos; start = text.find("$<", start)) {
    const auto end = text.find('>', start);
    if (end == std::string::npos) break;
    text.erase(start, end - start + 1);
  }
  return text;
}

Terminal StartTerminal() {
  Terminal terminal;
  std::setlocale(LC_ALL, "");
  terminal.Unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') Fail("TERM is not set: cannot tell what terminal this is");
  terminal.Name = name;
  terminal.Fd = OpenControllingTerminal();
  tcgetattr(terminal.Fd, &terminal.UserModes);
  CheckTerminalType(terminal);

  // Before ncurses starts, so that it installs none of its own: its
  // SIGTSTP handler would flush typed keys, run inside the release of the
  // screen at exit, and cost two system calls around every update.
  InstallTerminalSignals(terminal.Fd);
  terminal.Input = StreamOn(terminal.Fd, "r");
  terminal.Output = StreamOn(terminal.Fd, "w");
  terminal.Screen = newterm(name, terminal.Output, terminal.Input);
  if (terminal.Screen == nullptr) Fail("cannot use the terminal type \"" + terminal.Name + "\"");
  ArmEmergencyRestore(terminal, false);

  raw();  // Ctrl+C arrives as 3 and Ctrl+Z as 26
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // every update is sent whole, without looking at the keyboard between lines
  SetEscapeDelay();
  keyok(KEY_SUSPEND, FALSE);  // TERM=linux reports byte 26 as the suspend key
  StartColours(terminal);
  terminal.Shapes = ShapeSequences(terminal.Name);
  terminal.AlternateScreen = !Capability("smcup").empty();
  terminal.ShowCursor = Capability("cnorm");
  terminal.HideCursor = Capability("civis");
  FollowTerminalSize(terminal);
  return terminal;
}

void FollowTerminalSize(const Terminal& terminal) {
  winsize size{};
  if (ioctl(terminal.Fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  // Left touched, the empty screen would be drawn at the next key read.
  refresh();
}

void WriteToTerminal(const Terminal& terminal, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(terminal.Fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void ArmEmergencyRestore(const Terminal& terminal, bool shapeChanged) {
  SetEmergencyRestore(terminal.Fd, terminal.UserModes,
                      Capability("sgr0") + Capability("cnorm") +
                          (shapeChanged ? terminal.Shapes.Default : std::string()) +
                          Capability("rmkx") + Capability("rmcup"));
}

void GiveTerminalBack(const Terminal& terminal, bool shapeChanged) {
  WriteToTerminal(terminal, Capability("sgr0") + terminal.ShowCursor +
                                (shapeChanged ? terminal.Shapes.Default : std::string()));
  endwin();
  SetModes(terminal.Fd, terminal.UserModes);
}

// A refresh after endwin is ncurses' way back: modes, keypad, alternate
// screen.
void TakeTerminalBack(const Terminal& terminal) {
  reset_prog_mode();
  refresh();
  WriteToTerminal(terminal, Capability("smkx"));
}

void ReleaseTerminal(Terminal& terminal) {
  ClearEmergencyRestore();
  RemoveTerminalSignals();
  delscreen(terminal.Screen);
  std::fclose(terminal.Input);
  std::fclose(terminal.Output);
  close(terminal.Fd);
  terminal = Terminal{};
}

}  // namespace sharelock::console
