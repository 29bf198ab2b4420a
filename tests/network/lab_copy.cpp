// One copy of sharelock in a terminal of its own on a lab workstation (a
// pseudo-terminal read through libvterm), driven by commands read line by
// line from standard input, as the lab's tests send them over ssh. Each
// command is answered with one line; the time in it runs from the key that
// completes the command (Enter, or Open's sharing letter, or U) to its
// result on the screen.
//
//   lab_copy BINARY TAG       (in the data file's folder)
//
//   open NAME ACCESS DENY     ok MS | error N MS
//   read N                    record MS BYTES | error N MS
//   write N DATA...           ok MS | error N MS
//   lock N                    ok MS | error N MS   (a box that is no error: box MS TEXT)
//   unlock                    ok MS | error N MS
//   close                     ok MS
//   poll-read N BOUND_MS      freed MS REFUSED: Read N again and again until it is
//                             not refused with 70; MS from the command's arrival
//   rows                      rows ROW1 | ROW2 | ROW3: the status rows
//   kill                      killed: the copy ended with SIGKILL
//   quit                      ended STATUS
//   begin-read N              begun: Read N's keys typed, no result waited for
//   waiting BOUND_S           waiting MS ROW24: once row 24 says that the copy
//                             waits for the file server; MS from the last key
//   interrupt BOUND_S         left STATUS MS restored MS2 | left STATUS MS not-restored:
//                             Ctrl+C typed, the copy ended MS later with STATUS;
//                             its terminal's modes were back MS2 after the key
//                             (it may stay in the kernel after giving them back)
//   quit-waiting BOUND_S      the same with Q typed, the answer ending in
//                             " end-of-job" when its last screen has END OF JOB
//                             on a row of its own
//
// When the screen shows neither result in time the answer is "timeout", and
// the screen goes to standard error. Record bytes outside printable ASCII are
// written as \xNN; trailing blanks are cut.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ResultTimeout = 20s;

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

std::string Milliseconds(Clock::time_point since) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                std::chrono::duration<double, std::milli>(Clock::now() - since).count());
  return text;
}

class Copy {
 public:
  Copy(const std::string& binary, const std::string& tag) : terminal_(binary, {tag}) {}

  bool Started() { return terminal_.WaitForRow(5, "(O)pen,(R)ead,(W)rite", ResultTimeout); }

  std::string Open(const std::string& name, const std::string& access, const std::string& deny) {
    terminal_.Type("o");
    terminal_.Type(name);
    terminal_.Press(VTERM_KEY_ENTER);
    terminal_.Type(access);
    const std::string shown =
        Upper(name) + " Is Open  Access=" + Upper(access) + "  Lock=" + Upper(deny);
    return Complete([&] { terminal_.Type(deny); },
                    [&] { return Trimmed(terminal_.Row(1)) == shown && PromptsGone(); });
  }

  std::string Read(const std::string& record) {
    if (std::string box = Prompt("r", " What Record Number?"); !box.empty()) return box;
    terminal_.Type(record);
    const std::string start = "Record # " + record + "=";
    std::string answer = Complete([&] { terminal_.Press(VTERM_KEY_ENTER); },
                                  [&] {
                                    // The cursor goes below the line once all of it is drawn.
                                    return terminal_.Row(11).find(start) != std::string::npos &&
                                           terminal_.CursorRow() == 12 &&
                                           terminal_.CursorColumn() == 1;
                                  });
    if (answer.rfind("ok ", 0) != 0) return answer;
    const std::string cells = terminal_.RowCp437(11).substr(4 + start.size(), 50);
    Dismiss(11);
    return "record " + answer.substr(3) + " " + Printable(Trimmed(cells));
  }

  std::string Write(const std::string& record, const std::string& data) {
    if (std::string box = Prompt("w", "Enter Record Number To Write"); !box.empty()) return box;
    terminal_.Type(record);
    terminal_.Press(VTERM_KEY_ENTER);
    terminal_.Type(data);
    const std::string done = "Record Number " + record + " added to file";
    std::string answer =
        Complete([&] { terminal_.Press(VTERM_KEY_ENTER); },
                 [&] { return terminal_.Row(12).find(done) != std::string::npos; });
    if (answer.rfind("ok ", 0) == 0) Dismiss(12);
    return answer;
  }

  std::string Lock(const std::string& record) {
    if (std::string box = Prompt("l", " Lock What Record Number?"); !box.empty()) return box;
    terminal_.Type(record);
    return Complete([&] { terminal_.Press(VTERM_KEY_ENTER); },
                    [&] {
                      return Trimmed(terminal_.Row(3)) == "Locked Record Number:  " + record &&
                             PromptsGone();
                    });
  }

  std::string Unlock() {
    return Complete(
        [&] { terminal_.Type("u"); },
        [&] { return Trimmed(terminal_.Row(3)) == "Locked Record Number: None" && PromptsGone(); });
  }

  std::string Close() {
    return Complete([&] { terminal_.Type("c"); },
                    [&] { return Trimmed(terminal_.Row(1)) == "No File Is Open"; });
  }

  std::string PollRead(const std::string& record, long boundMs) {
    const auto started = Clock::now();
    int refused = 0;
    while (Clock::now() - started < std::chrono::milliseconds(boundMs)) {
      const std::string answer = Read(record);
      if (answer.rfind("record ", 0) == 0) {
        return "freed " + Milliseconds(started) + " " + std::to_string(refused);
      }
      if (answer.rfind("error 70 ", 0) != 0) return answer;
      ++refused;
    }
    return "timeout still refused after " + std::to_string(refused) + " reads";
  }

  std::string Rows() {
    terminal_.Pump();
    return "rows " + Trimmed(terminal_.Row(1)) + " | " + Trimmed(terminal_.Row(2)) + " | " +
           Trimmed(terminal_.Row(3));
  }

  std::string Kill() {
    terminal_.Signal(SIGKILL);
    const auto status = terminal_.WaitForExit(ResultTimeout);
    return status ? "killed" : "timeout";
  }

  std::string BeginRead(const std::string& record) {
    terminal_.Type("r");
    terminal_.Type(record);
    terminal_.Press(VTERM_KEY_ENTER);
    lastKey_ = Clock::now();
    return "begun";
  }

  std::string Waiting(int boundSeconds) {
    const std::string text = "Waiting for the file server: ";
    if (!terminal_.WaitForRow(24, text, std::chrono::seconds(boundSeconds))) {
      ShowScreen("row 24 never said that the copy waits");
      return "timeout";
    }
    return "waiting " + Milliseconds(lastKey_) + " " + Trimmed(terminal_.Row(24));
  }

  // The copy may stay in the kernel after it gave the terminal back: the
  // modes are looked at while it runs, so that a late exit still counts
  // them as given back in time.
  std::string Leave(bool quit, int boundSeconds) {
    const auto pressed = Clock::now();
    if (quit) {
      terminal_.Type("q");
    } else {
      terminal_.PressCtrl('c');
    }
    const auto fresh = FreshTerminalModes();
    std::string modesBack;
    terminal_.WaitFor(
        [&] {
          if (modesBack.empty() && SameModes(terminal_.Modes(), fresh)) {
            modesBack = Milliseconds(pressed);
          }
          return !terminal_.Running();
        },
        std::chrono::seconds(boundSeconds));
    const auto status = terminal_.WaitForExit(1s);
    if (!status) return "timeout still running";
    const std::string ended = Milliseconds(pressed);
    if (modesBack.empty() && SameModes(terminal_.Modes(), fresh)) modesBack = ended;
    const bool restored =
        !modesBack.empty() && !terminal_.AlternateScreen() && terminal_.CursorVisible();
    const bool endOfJob =
        ("\n" + terminal_.Screen() + "\n").find("\nEND OF JOB\n") != std::string::npos;
    return "left " + std::to_string(*status) + " " + ended + " " +
           (restored ? "restored " + modesBack : "not-restored") + (endOfJob ? " end-of-job" : "");
  }

  std::string Quit() {
    terminal_.Type("q");
    const auto status = terminal_.WaitForExit(ResultTimeout);
    return status ? "ended " + std::to_string(*status) : "timeout";
  }

  void ShowScreen(const std::string& why) {
    std::cerr << "lab_copy: " << why << "; the screen:\n" << terminal_.Screen() << "\n----\n";
  }

 private:
  bool PromptsGone() { return Trimmed(terminal_.Row(10)).empty(); }

  // Presses a menu key and waits for the command's first prompt: empty when
  // it came, else the answer for the box shown instead (no file open, a
  // lock already recorded).
  std::string Prompt(const char* key, const std::string& prompt) {
    std::string answer =
        Complete([&] { terminal_.Type(key); },
                 [&] { return terminal_.Row(10).find(prompt) != std::string::npos; });
    return answer.rfind("ok ", 0) == 0 ? std::string() : answer;
  }

  // The text inside a box on row 13, once both its side lines are drawn.
  std::optional<std::string> BoxText() {
    const std::string row = terminal_.RowCp437(13);
    const auto first = row.find('\xba');
    if (first == std::string::npos) return std::nullopt;
    const auto last = row.find('\xba', first + 1);
    if (last == std::string::npos) return std::nullopt;
    return Trimmed(row.substr(first + 1, last - first - 1));
  }

  // Presses the completing key and waits for the result or a box; an error
  // box is dismissed, so that the copy is back at its menu.
  template <typename Key, typename Done>
  std::string Complete(Key pressKey, Done done) {
    terminal_.Pump();
    const auto pressed = Clock::now();
    pressKey();
    std::optional<std::string> box;
    const bool shown = terminal_.WaitFor(
        [&] {
          if (done()) return true;
          box = BoxText();
          return box.has_value();
        },
        ResultTimeout);
    const std::string took = Milliseconds(pressed);
    if (!shown) {
      ShowScreen("no result within 20 s");
      return "timeout";
    }
    if (!box) return "ok " + took;
    Dismiss(13);
    const std::string label = "Error # :";
    const auto at = box->find(label);
    if (at == std::string::npos) return "box " + took + " " + Printable(*box);
    return "error " + Trimmed(box->substr(at + label.size())).substr(1) + " " + took;
  }

  // A key that no menu takes; then the menu's redraw clears the row.
  void Dismiss(int row) {
    const std::string shown = terminal_.Row(row);
    terminal_.Type("x");
    terminal_.WaitFor([&] { return terminal_.Row(row) != shown && PromptsGone(); }, ResultTimeout);
  }

  TerminalSession terminal_;
  Clock::time_point lastKey_ = Clock::now();
};

std::string Rest(std::istringstream& words) {
  std::string rest;
  std::getline(words, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lab_copy BINARY TAG\n";
    return 64;
  }
  Copy copy(argv[1], argv[2]);
  if (!copy.Started()) {
    copy.ShowScreen("the menu did not come up");
    std::cout << "timeout" << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, first, second, third;
    words >> command;
    std::string answer;
    if (command == "open" && words >> first >> second >> third) {
      answer = copy.Open(first, second, third);
    } else if (command == "read" && words >> first) {
      answer = copy.Read(first);
    } else if (command == "write" && words >> first) {
      answer = copy.Write(first, Rest(words));
    } else if (command == "lock" && words >> first) {
      answer = copy.Lock(first);
    } else if (command == "unlock") {
      answer = copy.Unlock();
    } else if (command == "close") {
      answer = copy.Close();
    } else if (command == "poll-read" && words >> first >> second) {
      answer = copy.PollRead(first, std::stol(second));
    } else if (command == "rows") {
      answer = copy.Rows();
    } else if (command == "kill") {
      std::cout << copy.Kill() << std::endl;
      return 0;
    } else if (command == "begin-read" && words >> first) {
      answer = copy.BeginRead(first);
    } else if (command == "waiting" && words >> first) {
      answer = copy.Waiting(std::stoi(first));
    } else if ((command == "interrupt" || command == "quit-waiting") && words >> first) {
      std::cout << copy.Leave(command == "quit-waiting", std::stoi(first)) << std::endl;
      return 0;
    } else if (command == "quit") {
      std::cout << copy.Quit() << std::endl;
      return 0;
    } else {
      answer = "usage: no command '" + line + "'";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
