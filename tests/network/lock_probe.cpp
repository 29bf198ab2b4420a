// For the network lab: on a workstation, opens FILE as a copy of the
// program would and asks for a record's lock again and again until it is
// granted or the time is up, printing a line each time the answer changes,
// so that the host can time when another workstation's lock went.
//   lab-lock-probe FILE MODE RECORD SECONDS [INTERVAL_MS]
// MODE is the Open command's two letters: access R, W or E, then deny R, W,
// E or S. Lines: "error 70", "granted", or "open: error N". Exit status 0
// granted, 1 not granted in time, 2 the file could not be opened, 64 usage.

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files/shared_file.h"
#include "platform/run_error.h"

namespace {

constexpr int FileNumber = 1;
constexpr int RecordLength = 50;

// The letters in the order of the enumerations' values.
bool ModeOf(const std::string& letters, FileAccess& access, FileDeny& deny) {
  if (letters.size() != 2) return false;
  const auto accessAt = std::string("RWE").find(static_cast<char>(std::toupper(letters[0])));
  const auto denyAt = std::string("EWRS").find(static_cast<char>(std::toupper(letters[1])));
  if (accessAt == std::string::npos || denyAt == std::string::npos) return false;
  access = static_cast<FileAccess>(accessAt + 1);
  deny = static_cast<FileDeny>(denyAt + 1);
  return true;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  FileAccess access{};
  FileDeny deny{};
  if ((argc != 5 && argc != 6) || !ModeOf(argv[2], access, deny)) {
    std::fprintf(stderr, "usage: lab-lock-probe FILE MODE RECORD SECONDS [INTERVAL_MS]\n");
    return 64;
  }
  const auto record = static_cast<std::int32_t>(std::atoi(argv[3]));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  const std::chrono::milliseconds interval(argc == 6 ? std::atoi(argv[5]) : 200);
  try {
    OpenRecordFileAtPath(argv[1], FileNumber, RecordLength, access, deny);
  } catch (const RunError& error) {
    Say("open: error " + std::to_string(error.Number));
    return 2;
  }
  std::string last;
  for (;;) {
    std::string answer = "granted";
    try {
      LockRecord(FileNumber, record);
    } catch (const RunError& error) {
      answer = "error " + std::to_string(error.Number);
    }
    if (answer != last) Say(answer);
    last = answer;
    if (answer == "granted") return 0;
    if (std::chrono::steady_clock::now() >= deadline) return 1;
    std::this_thread::sleep_for(interval);
  }
}
