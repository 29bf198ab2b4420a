#pragma once

// Calls that may hang in the kernel, such as those of a file server that has
// stopped answering, are watched: once one has lasted SlowCallNotice, the
// watcher (when one is set) runs beside it on a thread of its own until the
// call returns, to show the wait and to offer a way out. The calling thread
// meanwhile sits in the kernel and touches nothing; during a watched call
// it holds off the signals that come from outside, so that they reach the
// watching thread: a thread in a killable wait would not take them.

#include <chrono>

namespace sharelock::slow_calls {

inline constexpr auto SlowCallNotice = std::chrono::seconds(1);

struct SlowCallWatcher {
  virtual ~SlowCallWatcher() = default;

  // Runs on the watching thread while the call that began at `began` has
  // not returned; comes back once `returnedFd` is readable (the call has
  // returned), or never, if it ends the process.
  virtual void WhileSlow(std::chrono::steady_clock::time_point began, int returnedFd) = 0;
};

// None (the default): no call is watched, and watching costs nothing.
void SetSlowCallWatcher(SlowCallWatcher* watcher);

// The calls made while one lives are watched as one; nested ones count
// with the outermost. On the thread that owns the watcher only.
class SlowCallWatch {
 public:
  SlowCallWatch();
  SlowCallWatch(const SlowCallWatch&) = delete;
  SlowCallWatch& operator=(const SlowCallWatch&) = delete;
  ~SlowCallWatch();

 private:
  bool watched_ = false;
};

}  // namespace sharelock::slow_calls
