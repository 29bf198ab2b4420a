#include "locks/watch.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iostream>

#include "locks/json_listing.h"
#include "locks/screen_clear.h"
#include "locks/text_listing.h"
#include "platform/command_line/command_line.h"

namespace {

constexpr int LookEveryMilliseconds = 1000;

volatile sig_atomic_t EndingSignal = 0;

void NoteEndingSignal(int signal) { EndingSignal = signal; }

// Without SA_RESTART, so that the wait between two looks ends at once.
void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = NoteEndingSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string TimeStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

int WatchLocks(const ListedFile& file, bool json, std::string_view program) {
  CatchEndingSignals();
  const auto clear = json ? std::nullopt : ScreenClearSequence();
  std::optional<Listing> shown;
  while (EndingSignal == 0) {
    Listing listing = ListLocks(file);
    if (!shown || listing != *shown) {
      if (json) {
        std::cout << JsonListing(listing, TimeStamp("%Y-%m-%dT%H:%M:%S%z"));
      } else if (clear) {
        std::cout << *clear << "sharelock-locks --watch: changed at " << TimeStamp("%H:%M:%S")
                  << "; Ctrl+C ends\n\n"
                  << TextListing(listing);
      } else {
        std::cout << "--- " << TimeStamp("%Y-%m-%d %H:%M:%S") << "\n"
                  << TextListing(listing) << "\n";
      }
      if (!FlushStandardOutput(program)) return 1;
      shown = std::move(listing);
    }
    // A reader that went away ends the watch now, not at the next change:
    // the write that fails says so.
    pollfd output{STDOUT_FILENO, 0, 0};
    if (poll(&output, 1, LookEveryMilliseconds) > 0 && (output.revents & (POLLERR | POLLHUP))) {
      std::cout << "\n";
      if (!FlushStandardOutput(program)) return 1;
    }
  }
  return EndingSignal == SIGINT ? 0 : 128 + EndingSignal;
}
