#include "locks/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#include "locks/screen_clear.h"
#include "platform/command_line/command_line.h"
#include "platform/files/descriptor.h"
#include "platform/files/gate.h"

using namespace sharelock::command_line;
using namespace sharelock::files;

namespace sharelock::locks {

namespace {

// A change is shown within a second: half a second to see it, the rest to
// list it. A look costs the file's own locks (their lines are read again);
// where it costs more than a few milliseconds of CPU, the looks come less
// often, so that a watch that sees nothing change stays under 1% of a CPU.
constexpr int LookEveryMilliseconds = 500;
constexpr int MostCpuPerMille = 5;
constexpr int LongestWaitMilliseconds = 10000;

// How many looks pass between two searches of every process's descriptors
// (a process can come to hold the open without opening the file).
constexpr int LooksBetweenSearches = 10;

volatile sig_atomic_t EndingSignal = 0;
volatile sig_atomic_t Gathering = 0;

int StatusAfter(int signal) { return signal == SIGINT ? 0 : 128 + signal; }

// While a listing is gathered nothing has been written of it, so the watch
// can end at once, however long the gathering would take.
void NoteEndingSignal(int signal) {
  if (Gathering != 0) _exit(StatusAfter(signal));
  EndingSignal = signal;
}

// Without SA_RESTART, so that the wait between two looks ends at once.
void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = NoteEndingSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// RFC 3339 in local time: 2026-03-01T14:05:09+01:00.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const int offset = static_cast<int>(local.tm_gmtoff / 60);
  const int minutes = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100,
                minutes % 60);
  return std::string(text) + zone;
}

// Opens and closes of the file by anyone on this machine; an invalid
// descriptor where inotify cannot watch it (the periodic search then
// finds new opens).
Descriptor WatchOpensAndCloses(const ListedFile& file) {
  Descriptor events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events.Valid()) return events;
  const std::string path = "/proc/self/fd/" + std::to_string(file.File.Get());
  if (inotify_add_watch(events.Get(), path.c_str(), IN_OPEN | IN_CLOSE) < 0) events.Close();
  return events;
}

// Whether any event came; all of them read.
bool DrainEvents(const Descriptor& events) {
  bool any = false;
  alignas(inotify_event) char buffer[4096];
  while (events.Valid() && read(events.Get(), buffer, sizeof buffer) > 0) any = true;
  return any;
}

std::uint64_t SizeOf(const ListedFile& file) {
  struct stat status {};
  return fstat(file.File.Get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The wait after a look that took `cpu` milliseconds of CPU.
int WaitAfter(double cpu) {
  const double wait = cpu * 1000 / MostCpuPerMille;
  if (wait <= LookEveryMilliseconds) return LookEveryMilliseconds;
  return wait >= LongestWaitMilliseconds ? LongestWaitMilliseconds : static_cast<int>(wait);
}

// A copy's step (an open's marks, a lock's claim) is made under the gate,
// a lock at a time, so a look in its middle can find half of it. A change
// is shown once two looks a moment apart agree with the gate free, or once
// the gate has been held as long as a copy waits for it (a stopped copy,
// which the listing then shows as it is).
constexpr auto SettleEvery = std::chrono::milliseconds(20);

Listing SettledListing(const ListedFile& file, const ListingChoices& choices, ListingBasis& basis) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(GateWaitMilliseconds);
  Listing listing = ListLocks(file, choices, &basis);
  for (;;) {
    std::this_thread::sleep_for(SettleEvery);
    Listing again = ListLocks(file, choices, &basis);
    if ((again == listing && again.Gate.empty()) || std::chrono::steady_clock::now() >= end) {
      return again;
    }
    listing = std::move(again);
  }
}

bool Show(const Listing& listing, const OutputForm& form, const std::optional<std::string>& clear,
          std::string_view program) {
  const std::string time = TimeStamp();
  if (form.Json) {
    std::cout << FormedListing(listing, form, time);
  } else if (clear) {
    std::cout << *clear << "sharelock-locks --watch: changed at " << time << "; Ctrl+C ends\n\n"
              << FormedListing(listing, form, std::nullopt);
  } else {
    std::cout << "--- " << time << "\n" << FormedListing(listing, form, std::nullopt) << "\n";
  }
  return FlushStandardOutput(program);
}

}  // namespace

int WatchLocks(const ListedFile& file, const ListingChoices& choices, const OutputForm& form,
               std::string_view program) {
  CatchEndingSignals();
  const auto clear = form.Json ? std::nullopt : ScreenClearSequence();
  const Descriptor events = WatchOpensAndCloses(file);
  std::optional<Listing> shown;
  ListingBasis basis;
  bool stale = true;
  int wait = LookEveryMilliseconds;
  for (int looks = 0; EndingSignal == 0;) {
    if (stale) {
      Gathering = 1;
      Listing listing = ListLocks(file, choices, &basis);
      if (!shown || listing != *shown) listing = SettledListing(file, choices, basis);
      Gathering = 0;
      if (!shown || listing != *shown) {
        if (!Show(listing, form, clear, program)) return 1;
        shown = std::move(listing);
      }
      stale = false;
      looks = 0;
    }
    pollfd waits[2] = {{STDOUT_FILENO, 0, 0}, {events.Get(), POLLIN, 0}};
    if (poll(waits, 2, wait) > 0 && (waits[0].revents & (POLLERR | POLLHUP))) {
      // A reader that went away ends the watch now: the write that fails
      // says so.
      std::cout << "\n";
      if (!FlushStandardOutput(program)) return 1;
    }
    if (EndingSignal != 0) break;
    if (DrainEvents(events) || SizeOf(file) != shown->Size) {
      stale = true;
      continue;
    }
    const bool everyProcess = ++looks % LooksBetweenSearches == 0;
    const double before = CpuMilliseconds();
    Gathering = 1;
    stale = !BasisUnchanged(file, choices, basis, everyProcess);
    Gathering = 0;
    // The search of every process comes seldom enough to be left out.
    if (!everyProcess) wait = WaitAfter(CpuMilliseconds() - before);
  }
  return StatusAfter(EndingSignal);
}

}  // namespace sharelock::locks
