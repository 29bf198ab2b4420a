#pragma once

// A program run in a pseudo-terminal that libvterm plays the terminal for,
// as a user's terminal would: its output drawn on a screen that tests read,
// keys sent as the terminal would encode them, queries answered.
//
//   TerminalSession copy(SharelockBinary(), {"A"});
//   ASSERT_TRUE(copy.WaitForText("Copy=A"));
//   copy.Type("q");
//   EXPECT_EQ(copy.WaitForExit(), 0);
//
// Rows and columns are 1-based. Every wait is bounded and pumps the output
// of every live session, so several copies can run side by side without one
// blocking on a full terminal while the test waits on another.

#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sharelock::test_support {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds SessionTimeout = 5s;

struct TerminalOptions {
  std::string Term = "xterm-256color";
  int Rows = 24;
  int Columns = 80;
  std::vector<std::string> Environment;  // "NAME=value", added to or replacing the test's
  std::string WorkingDirectory;          // empty: the test's own
  // Run the program as a job of a small shell in the terminal's session, as
  // a user's shell runs it, so that a stop really stops it: alone, as the
  // session's leader, its group is orphaned and the kernel drops stops.
  // When the job stops, the shell takes the terminal and throws away what
  // is typed; Foreground() hands the terminal back and continues the job.
  bool JobControl = false;
};

struct CellView {
  std::string Text;     // the character as UTF-8 (a blank for an empty cell)
  int Foreground = -1;  // the terminal's colour index, -1 for its default
  int Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool Underline = false;
};

class TerminalSession {
 public:
  explicit TerminalSession(const std::string& program,
                           const std::vector<std::string>& arguments = {},
                           const TerminalOptions& options = {});
  ~TerminalSession();  // kills the program if it still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Input, as the terminal sends it in its current modes.
  void Send(std::string_view bytes);  // raw bytes
  // Output of someone else on the same terminal (a shell while the program
  // is stopped), straight onto the screen.
  void ShowOnScreen(std::string_view bytes);
  void Type(std::string_view utf8);  // typed text
  void Press(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  void PressFunction(int number, VTermModifier modifiers = VTERM_MOD_NONE);  // F1 is 1
  void PressCtrl(char letter);
  void PressAlt(char character);

  // Waits, each bounded: false when the time runs out.
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = SessionTimeout);
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = SessionTimeout);
  bool WaitForRow(int row, std::string_view text,
                  std::chrono::milliseconds timeout = SessionTimeout);  // row contains text
  // Until no output has arrived for `quiet` (the program waits for a key).
  bool WaitForQuiet(std::chrono::milliseconds quiet = 100ms,
                    std::chrono::milliseconds timeout = SessionTimeout);
  // Takes whatever output has arrived, without waiting.
  void Pump();

  // The screen.
  std::string Row(int row) const;       // UTF-8, all columns
  std::string RowCp437(int row) const;  // as code-page-437 bytes (bytes 0 and 255 show
                                        // as blanks, so they read back as 32)
  std::string Screen() const;           // every row, trailing blanks cut, joined by '\n'
  CellView Cell(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const;
  int CursorShape() const;  // VTERM_PROP_CURSORSHAPE_*; block until the program sets one
  bool CursorBlinks() const;
  bool AlternateScreen() const;
  int Bells() const;
  int Rows() const;
  int Columns() const;

  // Everything the program wrote to the terminal so far.
  const std::string& Output() const;

  // The terminal's modes (termios) as the program left them, and setting
  // them from outside, as a shell does when a stopped job hands it back the
  // terminal.
  termios Modes() const;
  void SetModes(const termios& modes);

  // The process.
  std::optional<int> WaitForExit(
      std::chrono::milliseconds timeout = SessionTimeout);  // exit status, 128 + signal
  bool Running();
  int Pid() const;  // the program's, also as a job
  void Signal(int signal);
  bool Stopped() const;                  // stopped by a signal, not running
  bool SignalPending(int signal) const;  // sent to the program, not yet taken
  void Foreground();                     // the shell's "fg" (JobControl only)
  // Bytes typed that wait in the terminal for the program to read them.
  int InputQueued() const;
  void Resize(int rows, int columns);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The modes a fresh pseudo-terminal starts with, to compare against.
termios FreshTerminalModes();

// Whether two sets of modes agree in every flag and control character.
bool SameModes(const termios& a, const termios& b);

// The program under test, as built beside the tests.
inline std::string SharelockBinary() { return SHARELOCK_BINARY; }

}  // namespace sharelock::test_support
