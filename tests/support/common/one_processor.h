#pragma once

// The calling process kept on the processor it runs on, until End(): the
// kernel's lock table keeps a list for each processor, newest first, so
// that children forked meanwhile take their locks into one list.

#include <sched.h>

namespace sharelock::test_support {

class OneProcessor {
 public:
  OneProcessor() {
    pinned_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinned_ = pinned_ && sched_setaffinity(0, sizeof one, &one) == 0;
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  ~OneProcessor() { End(); }

  bool Pinned() const { return pinned_; }

  // Back on the processors it had.
  void End() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
    pinned_ = false;
  }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

}  // namespace sharelock::test_support
