#include "check/peer/server_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>

#include "check/peer/ending_signals.h"
#include "check/peer/peer_process.h"

namespace sharelock::peer {

namespace {

std::int64_t SilentAfter = static_cast<std::int64_t>(DefaultSilentAfterSeconds * 1e9);
constexpr int AskEveryMilliseconds = 1000;

// Shared between the watching child and this process.
struct WatchState {
  std::atomic<std::int64_t> AskedAt;       // monotonic ns of the question out, 0: none
  std::atomic<std::int64_t> AskedAtWall;   // its wall clock, s
  std::atomic<std::int64_t> LastAnswered;  // monotonic ns the last answered question was asked
  std::atomic<std::int64_t> SilentSince;   // wall clock, s, of a silence going on; 0: none
  std::atomic<std::uint32_t> Silences;     // silences over or going on, as the child saw them
  std::atomic<std::int64_t> LastSilence;   // wall clock, s, the last of them began
};

WatchState* Shared = nullptr;
pid_t Watcher = 0;
int Nudge = -1;  // a byte here makes the watcher ask at once

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Errors of a server out of reach; any other answer is the server's.
bool OutOfReach(int error) {
  switch (error) {
    case EIO:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

bool Ask(const char* folder) {
  struct statfs figures {};
  int result;
  do result = statfs(folder, &figures);
  while (result != 0 && errno == EINTR);
  return result == 0 || !OutOfReach(errno);
}

void Record(bool answered, std::int64_t asked, std::int64_t askedWall) {
  const bool inTime = answered && Now() - asked <= SilentAfter;
  Shared->AskedAt = 0;
  if (inTime) {
    Shared->SilentSince = 0;
  } else if (Shared->SilentSince == 0) {
    // A late answer is a silence over at once.
    Shared->LastSilence = askedWall;
    ++Shared->Silences;
    if (!answered) Shared->SilentSince = askedWall;
  }
  Shared->LastAnswered = asked;
}

[[noreturn]] void Watch(const char* folder, int nudged) {
  for (;;) {
    const std::int64_t asked = Now();
    const std::int64_t askedWall = std::time(nullptr);
    Shared->AskedAtWall = askedWall;
    Shared->AskedAt = asked;
    Record(Ask(folder), asked, askedWall);
    pollfd wake{nudged, POLLIN, 0};
    if (poll(&wake, 1, AskEveryMilliseconds) > 0) {
      char drained[64];
      if (read(nudged, drained, sizeof drained) <= 0) _exit(0);
    }
  }
}

// In the child: ending signals are the parent's to answer, and it goes
// with its parent.
void BecomeWatcher(pid_t parent, const sigset_t& previousMask) {
  for (int signal : EndingSignals) std::signal(signal, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

}  // namespace

void StartServerWatch(const std::string& folder, double silentAfterSeconds) {
  if (Shared != nullptr) return;
  SilentAfter = static_cast<std::int64_t>(silentAfterSeconds * 1e9);
  void* shared =
      mmap(nullptr, sizeof(WatchState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int pipes[2];
  if (shared == MAP_FAILED) return;
  if (pipe2(pipes, O_CLOEXEC) != 0) {
    munmap(shared, sizeof(WatchState));
    return;
  }
  Shared = new (shared) WatchState{};
  const sigset_t previousMask = BlockEndingSignals();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeWatcher(parent, previousMask);
    KeepOnlyDescriptors({pipes[0]});
    Watch(folder.c_str(), pipes[0]);
  }
  close(pipes[0]);
  if (pid < 0) {
    close(pipes[1]);
    Shared = nullptr;
  } else {
    // Known before a signal's handler may look for it.
    Watcher = pid;
    Nudge = pipes[1];
  }
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

double ServerWatchThreshold() { return static_cast<double>(SilentAfter) / 1e9; }

void StopServerWatch() {
  if (Watcher == 0) return;
  kill(Watcher, SIGKILL);
  // Gone with this process, unless the kernel holds its question.
  if (ServerSilentSince() == 0) {
    AwaitChildEnd(Watcher, 2000000);
  } else {
    waitpid(Watcher, nullptr, WNOHANG);
  }
  Watcher = 0;
}

std::time_t ServerSilentSince() {
  if (Shared == nullptr) return 0;
  if (const std::int64_t since = Shared->SilentSince; since != 0) return since;
  const std::int64_t asked = Shared->AskedAt;
  if (asked != 0 && Now() - asked > SilentAfter) return Shared->AskedAtWall;
  return 0;
}

std::uint32_t ServerSilences() {
  if (Shared == nullptr) return 0;
  const std::uint32_t seen = Shared->Silences;
  // A question out too long that the child has not yet seen end.
  const std::int64_t asked = Shared->AskedAt;
  return seen + (Shared->SilentSince == 0 && asked != 0 && Now() - asked > SilentAfter ? 1 : 0);
}

std::time_t LastServerSilence() {
  if (Shared == nullptr) return 0;
  const std::time_t going = ServerSilentSince();
  return going != 0 ? going : static_cast<std::time_t>(Shared->LastSilence);
}

void SettleServerWatch() {
  if (Shared == nullptr || Watcher == 0) return;
  const std::int64_t from = Now();
  const char byte = 1;
  if (write(Nudge, &byte, 1) != 1) return;
  const timespec pause{0, 2000000};
  while (Shared->LastAnswered < from && ServerSilentSince() == 0 &&
         Now() - from <= SilentAfter + 1000000000) {
    nanosleep(&pause, nullptr);
  }
}

}  // namespace sharelock::peer
