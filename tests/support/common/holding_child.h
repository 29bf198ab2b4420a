#pragma once

// A process other than a copy that takes something (locks, opens, children
// of its own) and holds it until it is released: how tests and benchmarks
// make a holder of another program for the tools to find.

#include <sys/types.h>

#include <functional>

namespace sharelock::test_support {

class HoldingChild {
 public:
  // `take` runs in the child and says whether it took all (if not, the child
  // is gone at once); it is given the child's end of the release pipe, so
  // that children of its own can hold until the release too
  // (HoldUntilReleased).
  explicit HoldingChild(const std::function<bool(int release)>& take);
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  ~HoldingChild() { Release(); }

  bool Took() const { return took_; }
  pid_t Pid() const { return pid_; }  // -1 when no child started

  // Ends the hold and reaps the child: its exit status, 0 when it held until
  // then; -1 when it was released before.
  int Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool took_ = false;
  bool released_ = false;
};

// Returns once every write end of the release pipe is closed.
void HoldUntilReleased(int release);

}  // namespace sharelock::test_support
