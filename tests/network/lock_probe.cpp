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
#include <optional>
#include <string>
#include <thread>

#include "platform/files/shared_file.h"
#include "platform/run_error.h"

using namespace sharelock::files;
using namespace sharelock;

namespace {

constexpr int FileNumber = 1;

// The letters in either case.
std::optional<OpenMode> ModeOf(std::string letters) {
  for (char& letter : letters)
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return ModeOfLetters(letters);
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const auto mode = argc == 5 || argc == 6 ? ModeOf(argv[2]) : std::nullopt;
  if (!mode) {
    std::fprintf(stderr, "usage: lab-lock-probe FILE MODE RECORD SECONDS [INTERVAL_MS]\n");
    return 64;
  }
  const auto record = static_cast<std::int32_t>(std::atoi(argv[3]));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  const std::chrono::milliseconds interval(argc == 6 ? std::atoi(argv[5]) : 200);
  try {
    OpenRecordFileAtPath(argv[1], FileNumber, RecordLength, mode->Access, mode->Deny);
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
