#include "platform/slow_calls/slow_calls.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sharelock::slow_calls {

namespace {

using Clock = std::chrono::steady_clock;

// The signals a fault raises in the thread that made it stay with it.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

struct Watch {
  // The calling thread's own.
  int Depth = 0;
  sigset_t CallerSignals{};  // its mask before the watched call
  int TimerFd = -1;          // fires SlowCallNotice after a call began
  int ReturnedFd = -1;       // readable once the watched call has returned

  // Shared with the watching thread.
  std::mutex Mutex;
  SlowCallWatcher* Watcher = nullptr;
  std::condition_variable WatcherDone;
  bool InCall = false;
  Clock::time_point Began;
  bool Watching = false;  // the watcher runs beside the call
};

// Never destroyed: the watching thread outlives the program's statics.
Watch& TheWatch() {
  static Watch* const watch = new Watch;
  return *watch;
}

const sigset_t& AllSignals() {
  static const sigset_t all = [] {
    sigset_t signals;
    sigfillset(&signals);
    return signals;
  }();
  return all;
}

void Arm(int timerFd, std::chrono::nanoseconds after) {
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(after.count() % 1'000'000'000);
  timerfd_settime(timerFd, 0, &when, nullptr);
}

void WatchCalls(Watch& watch) {
  for (;;) {
    pollfd timer{watch.TimerFd, POLLIN, 0};
    if (poll(&timer, 1, -1) <= 0) continue;
    std::uint64_t expirations = 0;
    if (read(watch.TimerFd, &expirations, sizeof expirations) <= 0) continue;
    std::unique_lock lock(watch.Mutex);
    if (!watch.InCall || Clock::now() - watch.Began < SlowCallNotice) continue;
    watch.Watching = true;
    const Clock::time_point began = watch.Began;
    SlowCallWatcher* const watcher = watch.Watcher;
    const sigset_t callerSignals = watch.CallerSignals;
    lock.unlock();
    pthread_sigmask(SIG_SETMASK, &callerSignals, nullptr);
    watcher->WhileSlow(began, watch.ReturnedFd);
    pthread_sigmask(SIG_SETMASK, &AllSignals(), nullptr);
    lock.lock();
    watch.Watching = false;
    watch.WatcherDone.notify_all();
  }
}

// Started at the first watched call, so that a program that never sets a
// watcher has no thread. It takes no signal but while it watches, and then
// those the caller took before the call, which the caller holds off
// meanwhile: a signal the run has held off for its ending stays held off.
bool StartWatching(Watch& watch) {
  if (watch.TimerFd >= 0) return true;
  watch.TimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  watch.ReturnedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch.TimerFd < 0 || watch.ReturnedFd < 0) {
    for (int* fd : {&watch.TimerFd, &watch.ReturnedFd}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    return false;
  }
  sigset_t callerSignals;
  pthread_sigmask(SIG_SETMASK, &AllSignals(), &callerSignals);
  std::thread([&watch] { WatchCalls(watch); }).detach();
  pthread_sigmask(SIG_SETMASK, &callerSignals, nullptr);
  return true;
}

}  // namespace

void SetSlowCallWatcher(SlowCallWatcher* watcher) {
  Watch& watch = TheWatch();
  const std::lock_guard lock(watch.Mutex);
  watch.Watcher = watcher;
}

SlowCallWatch::SlowCallWatch() {
  Watch& watch = TheWatch();
  if (watch.Depth++ > 0 || watch.Watcher == nullptr || !StartWatching(watch)) return;
  watched_ = true;
  sigset_t others;
  sigfillset(&others);
  for (const int signal : FaultSignals) sigdelset(&others, signal);
  sigset_t callerSignals;
  pthread_sigmask(SIG_BLOCK, &others, &callerSignals);
  {
    const std::lock_guard lock(watch.Mutex);
    watch.CallerSignals = callerSignals;
    watch.InCall = true;
    watch.Began = Clock::now();
  }
  Arm(watch.TimerFd, SlowCallNotice);
}

// Once the call is back the watcher is told and waited for: it hands the
// screen back before the caller goes on.
SlowCallWatch::~SlowCallWatch() {
  Watch& watch = TheWatch();
  --watch.Depth;
  if (!watched_) return;
  Arm(watch.TimerFd, std::chrono::nanoseconds(0));
  std::unique_lock lock(watch.Mutex);
  watch.InCall = false;
  if (watch.Watching) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(watch.ReturnedFd, &one, sizeof one);
    watch.WatcherDone.wait(lock, [&watch] { return !watch.Watching; });
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(watch.ReturnedFd, &count, sizeof count);
  }
  const sigset_t callerSignals = watch.CallerSignals;
  lock.unlock();
  pthread_sigmask(SIG_SETMASK, &callerSignals, nullptr);
}

}  // namespace sharelock::slow_calls
