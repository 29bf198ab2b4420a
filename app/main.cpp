#include <iostream>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "core/command_tail.h"
#include "platform/console/terminal_device.h"

namespace {

void ShowUsage() {
  std::cout << "Usage: sharelock [TAG...]\n"
               "       sharelock --help | --version\n"
               "\n"
               "Tests shared file access and record locking on one file of 50-byte\n"
               "records, in a full-screen menu. Run several copies side by side, each\n"
               "with its own TAG (shown on screen as Copy=TAG), against the same file.\n"
               "Keys at the menu: O open, R read, W write, L lock, U unlock, C close,\n"
               "Q or Ctrl+Z quit.\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    ShowUsage();
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "sharelock " << SHARELOCK_VERSION << "\n";
    return 0;
  }
  return RunProgram(OpenTerminalDevice(), CommandTailOf(arguments));
}
