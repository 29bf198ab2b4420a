/*
 * Runs a program in a pseudo-terminal and plays both its user and its screen. What the program
 * writes is read from the master side, kept raw and fed to a libvterm emulator, which answers the
 * questions about cells and cursor. Keys take the opposite way: the emulator encodes them and a
 * callback writes them to the master. No thread works in the background, so output is taken only
 * when a caller pumps, directly or through one of the waits. All sessions share one list, and each
 * pump serves the whole list.
 */
#include "tests/support/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/codepage/cp437.h"
#include "platform/codepage/utf8.h"

using namespace sharelock::codepage;

extern char** environ;

namespace sharelock::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Variables of the test's environment that would change how the program
// sees its terminal.
constexpr const char* TerminalVariables[] = {
    "TERM=", "LANG=", "LC_", "LINES=", "COLUMNS=", "ESCDELAY=", "TMUX=", "STY=", "TERMCAP="};

bool IsTerminalVariable(std::string_view entry) {
  return std::any_of(std::begin(TerminalVariables), std::end(TerminalVariables),
                     [&](const char* prefix) { return entry.starts_with(prefix); });
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> ChildEnvironment(const TerminalOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsTerminalVariable(*entry)) environment.emplace_back(*entry);
  }
  environment.push_back("TERM=" + options.Term);
  environment.push_back("LANG=C.UTF-8");
  for (const std::string& added : options.Environment) {
    std::erase_if(environment, [&](const std::string& e) { return NameOf(e) == NameOf(added); });
    environment.push_back(added);
  }
  return environment;
}

// The pointers lead into the strings themselves, so the vector must neither change nor go away
// before execve has used them. The null at the end is what execve stops at.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::uint32_t> CodePoints(std::string_view utf8) {
  std::vector<std::uint32_t> points;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9, C3 gives 3, and (3 << 6) | 0x29 is 0xE9. The input is taken to be valid
    // UTF-8; a sequence cut off at the end is only kept from reading past it.
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length && at + i < utf8.size(); ++i) {
      point = (point << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    }
    points.push_back(point);
    at += static_cast<std::size_t>(length);
  }
  return points;
}

int ColourIndex(const VTermColor& colour, bool foreground) {
  // Asked first, because libvterm marks a default colour with a flag beside its ordinary value.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  // The 1000 keeps direct colours apart from palette numbers, which end at 255: direct black is
  // 1000, not 0.
  return 1000 + (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

// The shell of TerminalOptions::JobControl, in the child that leads the
// terminal's session: the program becomes its job, in a group of its own
// in the foreground; the job's number goes to `report`. SIGUSR1 is the
// user's "fg". A stop by SIGSTOP, with which tests hold the program still,
// leaves the terminal to the job. It ends as the job ends, with its status
// (128 + signal).
[[noreturn]] void RunAsShell(char** argv, char** envp, int report) {
  signal(SIGTTOU, SIG_IGN);  // a shell takes the terminal back from the background
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGUSR1);
  // Blocked so that sigwait can collect it; a SIGUSR1 that comes before the job has stopped stays
  // pending and is not lost. The job unblocks it again, because the mask survives execve.
  sigprocmask(SIG_BLOCK, &resume, nullptr);
  const pid_t job = fork();
  if (job < 0) _exit(127);
  if (job == 0) {
    // The job and its shell both set the group and the foreground, since either may run first; the
    // program must not start, nor the shell report it, before this is done.
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    // Restored only after tcsetpgrp, which would otherwise stop the job while its group is still
    // in the background. An ignored signal would stay ignored across execve.
    signal(SIGTTOU, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &resume, nullptr);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  if (write(report, &job, sizeof job) != sizeof job) _exit(127);
  close(report);
  for (;;) {
    int status = 0;
    // WUNTRACED makes the call return for stops as well as for the end of the job.
    if (waitpid(job, &status, WUNTRACED) != job) _exit(127);
    if (!WIFSTOPPED(status)) {
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (WSTOPSIG(status) == SIGSTOP) continue;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    tcflush(STDIN_FILENO, TCIFLUSH);  // what waits in the terminal now is the shell's
    int signal = 0;
    sigwait(&resume, &signal);
    tcsetpgrp(STDIN_FILENO, job);
    // The negative number reaches the job's whole group, after the terminal has been given back,
    // so that the job does not wake up in the background.
    kill(-job, SIGCONT);
  }
}

// A field of /proc/<pid>/status, such as "ShdPnd", as written there.
std::string StatusField(int pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) {
      const auto start = line.find_first_not_of(" \t", name.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return {};
}

}  // namespace

// Lives on the heap at a fixed address, because libvterm's callbacks and LiveSessions hold plain
// pointers to it.
struct TerminalSession::State {
  int Master = -1;
  pid_t Pid = -1;  // the child in the terminal: the program, or its shell
  pid_t Job = -1;  // the program
  bool Exited = false;
  int ExitStatus = 0;
  bool EndOfOutput = false;
  VTerm* Vt = nullptr;
  VTermScreen* Screen = nullptr;
  bool CursorVisible = true;
  int CursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool CursorBlinks = true;
  bool AlternateScreen = false;
  int Bells = 0;
  std::string Output;
  Clock::time_point LastOutput = Clock::now();

  // Everything read from the program passes here, which keeps Output, the emulator and the time of
  // the last output in step. The emulator may call back into Write while it takes the bytes, for
  // example to answer a query.
  void Feed(const char* bytes, std::size_t length) {
    Output.append(bytes, length);
    vterm_input_write(Vt, bytes, length);
    LastOutput = Clock::now();
  }

  // Reads what the master has; false when nothing was there.
  bool Read() {
    if (EndOfOutput) return false;
    bool any = false;
    char buffer[65536];
    // Reads until the terminal is empty, which needs the non-blocking mode set in the constructor;
    // a blocking master would hang here after the last byte.
    for (;;) {
      const ssize_t got = read(Master, buffer, sizeof buffer);
      if (got > 0) {
        Feed(buffer, static_cast<std::size_t>(got));
        any = true;
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
      EndOfOutput = true;  // EIO: every copy of the terminal's other side is closed
      break;
    }
    return any;
  }

  void Reap() {
    // Once the child is reaped its number may be given to another process, so it is not waited for
    // again.
    if (Exited || Pid < 0) return;
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
      Exited = true;
      // The shell's convention: exit(3) gives 3, an end by SIGKILL (9) gives 137.
      ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }

  void Write(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = write(Master, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else if (written < 0 && errno == EAGAIN) {
        // The terminal's input queue is full; waits for room and then tries the same bytes again.
        pollfd writable{Master, POLLOUT, 0};
        poll(&writable, 1, 100);
      } else if (written < 0 && errno != EINTR) {
        return;
      }
    }
  }
};

namespace {

// Sessions between the end of their constructor and the start of their destructor; the list does
// not own them.
std::vector<TerminalSession::State*> LiveSessions;

// Takes the output of every live session, waiting up to `timeoutMs` for
// some to arrive.
void PumpAll(int timeoutMs) {
  std::vector<pollfd> watched;
  std::vector<TerminalSession::State*> owners;
  for (TerminalSession::State* state : LiveSessions) {
    // A terminal at its end would make poll return at once every time, and the wait would become a
    // busy loop.
    if (state->EndOfOutput) continue;
    watched.push_back({state->Master, POLLIN, 0});
    owners.push_back(state);
  }
  if (!watched.empty() && poll(watched.data(), watched.size(), timeoutMs) > 0) {
    for (std::size_t i = 0; i < watched.size(); ++i) {
      // Hang-ups and errors count as well as input, since it is the failing read that sets
      // EndOfOutput.
      if (watched[i].revents != 0) owners[i]->Read();
    }
  } else if (watched.empty() && timeoutMs > 0) {
    // With no terminal left to watch, this is a plain sleep, so that a caller waiting for an exit
    // does not spin.
    poll(nullptr, 0, timeoutMs);
  }
  for (TerminalSession::State* state : LiveSessions) state->Reap();
}

// Receives what the emulator would send to the program: encoded keys and its answers to terminal
// queries.
void OnOutput(const char* bytes, std::size_t length, void* user) {
  static_cast<TerminalSession::State*>(user)->Write({bytes, length});
}

int OnTerminalProperty(VTermProp property, VTermValue* value, void* user) {
  auto* state = static_cast<TerminalSession::State*>(user);
  switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
      state->CursorVisible = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      state->CursorShape = value->number;
      break;
    case VTERM_PROP_CURSORBLINK:
      state->CursorBlinks = value->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      state->AlternateScreen = value->boolean != 0;
      break;
    default:
      break;
  }
  // Also for properties not kept here: libvterm drops a change that the callback refuses with 0.
  return 1;
}

int OnBell(void* user) {
  ++static_cast<TerminalSession::State*>(user)->Bells;
  return 1;
}

// The entries go by position: the fourth is the property callback, the fifth the bell.
const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, OnTerminalProperty, OnBell, nullptr, nullptr, nullptr,
};

}  // namespace

TerminalSession::TerminalSession(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const TerminalOptions& options)
    : state_(std::make_unique<State>()) {
  std::vector<std::string> argumentStrings = {program};
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentStrings = ChildEnvironment(options);
  // Built before the fork, so that the child has little more to do than call execve.
  std::vector<char*> argv = Pointers(argumentStrings);
  std::vector<char*> envp = Pointers(environmentStrings);

  state_->Vt = vterm_new(options.Rows, options.Columns);
  vterm_set_utf8(state_->Vt, 1);
  vterm_output_set_callback(state_->Vt, OnOutput, state_.get());
  state_->Screen = vterm_obtain_screen(state_->Vt);
  vterm_screen_enable_altscreen(state_->Screen, 1);
  // Set before the reset, so that the properties the reset announces reach State.
  vterm_screen_set_callbacks(state_->Screen, &ScreenCallbacks, state_.get());
  vterm_screen_reset(state_->Screen, 1);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.Rows);
  size.ws_col = static_cast<unsigned short>(options.Columns);
  int report[2] = {-1, -1};
  // Close-on-exec keeps the program from inheriting the pipe's ends.
  if (options.JobControl && pipe2(report, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  const pid_t pid = forkpty(&state_->Master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0)
      _exit(126);
    if (options.JobControl) RunAsShell(argv.data(), envp.data(), report[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  state_->Pid = pid;
  state_->Job = pid;
  if (options.JobControl) {
    // The parent's copy has to go before the read: if the shell dies without reporting, the read
    // then ends with 0 bytes instead of waiting forever.
    close(report[1]);
    pid_t job = -1;
    const bool reported = read(report[0], &job, sizeof job) == sizeof job;
    close(report[0]);
    if (!reported) throw std::runtime_error("the job did not start");
    state_->Job = job;
  }
  // Keeps programs started later from inheriting this master; with a copy open elsewhere, closing
  // it here would not hang up the terminal.
  fcntl(state_->Master, F_SETFD, FD_CLOEXEC);
  fcntl(state_->Master, F_SETFL, fcntl(state_->Master, F_GETFL) | O_NONBLOCK);
  // Last, so that a pump never meets a session that is only half set up.
  LiveSessions.push_back(state_.get());
}

TerminalSession::~TerminalSession() {
  // First, so that no pump can reach the state while it is taken down.
  std::erase(LiveSessions, state_.get());
  state_->Reap();
  if (!state_->Exited) {
    // SIGKILL also ends a stopped job. Under job control the job is the shell's child, so only the
    // shell can be waited for here.
    kill(state_->Job, SIGKILL);
    kill(state_->Pid, SIGKILL);
    waitpid(state_->Pid, nullptr, 0);
  }
  close(state_->Master);
  vterm_free(state_->Vt);
}

void TerminalSession::Send(std::string_view bytes) { state_->Write(bytes); }

void TerminalSession::ShowOnScreen(std::string_view bytes) {
  // Goes to the emulator alone: the program does not see these bytes, and neither Output nor the
  // time of the last output changes.
  vterm_input_write(state_->Vt, bytes.data(), bytes.size());
}

void TerminalSession::Type(std::string_view utf8) {
  for (const std::uint32_t point : CodePoints(utf8)) {
    vterm_keyboard_unichar(state_->Vt, point, VTERM_MOD_NONE);
  }
}

void TerminalSession::Press(VTermKey key, VTermModifier modifiers) {
  // The emulator picks the bytes by the modes the program has set, so an arrow key may be sent
  // differently once application cursor keys are on.
  vterm_keyboard_key(state_->Vt, key, modifiers);
}

void TerminalSession::PressFunction(int number, VTermModifier modifiers) {
  vterm_keyboard_key(state_->Vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(number)), modifiers);
}

void TerminalSession::PressCtrl(char letter) {
  vterm_keyboard_unichar(state_->Vt, static_cast<unsigned char>(letter), VTERM_MOD_CTRL);
}

void TerminalSession::PressAlt(char character) {
  vterm_keyboard_unichar(state_->Vt, static_cast<unsigned char>(character), VTERM_MOD_ALT);
}

bool TerminalSession::WaitFor(const std::function<bool()>& condition,
                              std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Pumping comes before the check, and the check before the deadline, so even a timeout of 0
    // tests the condition once on fresh output.
    PumpAll(0);
    if (condition()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Slices of at most 50 ms, because neither the end of the child nor the mere passing of time
    // wakes poll. With 120 ms left it waits at most 50, 50 and then about 20.
    PumpAll(static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

bool TerminalSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  // Trailing blanks are gone from Screen(), so a text that ends in blanks may be missed here at
  // the end of a row, though WaitForRow finds it.
  return WaitFor([&] { return Screen().find(text) != std::string::npos; }, timeout);
}

bool TerminalSession::WaitForRow(int row, std::string_view text,
                                 std::chrono::milliseconds timeout) {
  return WaitFor([&] { return Row(row).find(text) != std::string::npos; }, timeout);
}

bool TerminalSession::WaitForQuiet(std::chrono::milliseconds quiet,
                                   std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  // Silence before the call does not count. With a quiet time of 100 ms and output taken 60 ms
  // into the wait, the earliest success is at 160 ms.
  state_->LastOutput = std::max(state_->LastOutput, start);
  return WaitFor([&] { return Clock::now() - state_->LastOutput >= quiet; }, timeout);
}

void TerminalSession::Pump() { PumpAll(0); }

std::string TerminalSession::Row(int row) const {
  std::string text;
  for (int column = 1; column <= Columns(); ++column) text += Cell(row, column).Text;
  return text;
}

std::string TerminalSession::RowCp437(int row) const {
  std::string bytes;
  for (int column = 1; column <= Columns(); ++column) {
    const std::vector<std::uint32_t> points = CodePoints(Cell(row, column).Text);
    // One byte for each column, so column n is at index n - 1. Only a cell's first code point
    // counts, and one without a CP437 byte becomes "?".
    const auto byte = points.empty() ? std::nullopt : Cp437ByteOf(points.front());
    bytes += static_cast<char>(byte.value_or('?'));
  }
  return bytes;
}

std::string TerminalSession::Screen() const {
  std::string screen;
  for (int row = 1; row <= Rows(); ++row) {
    std::string text = Row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    screen += text;
    if (row < Rows()) screen += '\n';
  }
  return screen;
}

CellView TerminalSession::Cell(int row, int column) const {
  VTermScreenCell cell{};
  // Rows and columns count from 1 here and from 0 in libvterm.
  vterm_screen_get_cell(state_->Screen, VTermPos{row - 1, column - 1}, &cell);
  CellView view;
  // A cell never written holds 0 and reads as a blank, which keeps the columns of Row aligned.
  AppendUtf8(view.Text, cell.chars[0] == 0 ? U' ' : cell.chars[0]);
  for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(view.Text, cell.chars[i]);
  }
  view.Foreground = ColourIndex(cell.fg, true);
  view.Background = ColourIndex(cell.bg, false);
  view.Bold = cell.attrs.bold != 0;
  view.Blink = cell.attrs.blink != 0;
  view.Reverse = cell.attrs.reverse != 0;
  view.Underline = cell.attrs.underline != 0;
  return view;
}

int TerminalSession::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(state_->Vt), &position);
  return position.row + 1;
}

int TerminalSession::CursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(state_->Vt), &position);
  return position.col + 1;
}

bool TerminalSession::CursorVisible() const { return state_->CursorVisible; }

int TerminalSession::CursorShape() const { return state_->CursorShape; }

bool TerminalSession::CursorBlinks() const { return state_->CursorBlinks; }

bool TerminalSession::AlternateScreen() const { return state_->AlternateScreen; }

int TerminalSession::Bells() const { return state_->Bells; }

int TerminalSession::Rows() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(state_->Vt, &rows, &columns);
  return rows;
}

int TerminalSession::Columns() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(state_->Vt, &rows, &columns);
  return columns;
}

const std::string& TerminalSession::Output() const { return state_->Output; }

termios TerminalSession::Modes() const {
  // On Linux the master reports the modes of the program's side, so they can be read without
  // opening it.
  termios modes{};
  tcgetattr(state_->Master, &modes);
  return modes;
}

void TerminalSession::SetModes(const termios& modes) { tcsetattr(state_->Master, TCSANOW, &modes); }

// Gives nothing when the time runs out. The end of the child can be noticed before its last output
// is read, hence the second wait; its result is ignored because a surviving descendant may hold
// the terminal open.
std::optional<int> TerminalSession::WaitForExit(std::chrono::milliseconds timeout) {
  if (!WaitFor([&] { return state_->Exited; }, timeout)) return std::nullopt;
  // What the program wrote last is still on its way.
  WaitFor([&] { return state_->EndOfOutput; }, 500ms);
  return state_->ExitStatus;
}

bool TerminalSession::Running() {
  state_->Reap();
  return !state_->Exited;
}

int TerminalSession::Pid() const { return state_->Job; }

void TerminalSession::Signal(int signal) {
  if (!state_->Exited) kill(state_->Job, signal);
}

bool TerminalSession::Stopped() const {
  std::ifstream stat("/proc/" + std::to_string(state_->Job) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself contain ")" or blanks, so the state
  // letter is sought after the last one. For an unreadable file npos + 2 wraps to 1, which is past
  // the end of the empty text.
  const auto state = text.rfind(')') + 2;
  return state < text.size() && text[state] == 'T';
}

bool TerminalSession::SignalPending(int signal) const {
  // Signal n is bit n - 1 of the hexadecimal mask: SIGTERM (15) is 0x4000. SigPnd holds what is
  // pending for the thread, ShdPnd what is pending for the whole process.
  const auto bit = 1ULL << (signal - 1);
  for (const char* set : {"SigPnd", "ShdPnd"}) {
    const std::string mask = StatusField(state_->Job, set);
    if (!mask.empty() && (std::stoull(mask, nullptr, 16) & bit) != 0) return true;
  }
  return false;
}

void TerminalSession::Foreground() {
  // The two numbers differ only under job control; without it the signal would hit the program
  // itself. Sent while the job is running, it stays pending and resumes the next stop at once.
  if (!state_->Exited && state_->Pid != state_->Job) kill(state_->Pid, SIGUSR1);
}

int TerminalSession::InputQueued() const {
  // Input is counted on the program's side of the terminal, so that side is opened briefly;
  // O_NOCTTY keeps it from becoming the test's controlling terminal. In canonical mode only
  // finished lines count.
  const int slave = open(ptsname(state_->Master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return -1;
  int queued = -1;
  if (ioctl(slave, FIONREAD, &queued) != 0) queued = -1;
  close(slave);
  return queued;
}

void TerminalSession::Resize(int rows, int columns) {
  // The emulator changes size first, so that what the program redraws after SIGWINCH meets the new
  // size.
  vterm_set_size(state_->Vt, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(state_->Master, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
}

// The modes a new terminal starts with, to compare with what a program leaves behind; all zero
// when no terminal could be opened.
termios FreshTerminalModes() {
  int master = -1;
  int slave = -1;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(slave);
    close(master);
  }
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  // Compared field by field, since memcmp would also look at padding. The line discipline and the
  // separate speed fields do not take part.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace sharelock::test_support
