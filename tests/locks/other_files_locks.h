#pragma once

// Locks on other files that make the kernel's table longer than one read
// of it: a child takes one more each time it is asked, another takes and
// drops one without end, so that the table shifts between the reads.

#include <sys/types.h>

#include <string>

namespace sharelock::test_support {

class OtherFilesLocks {
 public:
  explicit OtherFilesLocks(const std::string& folder);
  OtherFilesLocks(const OtherFilesLocks&) = delete;
  OtherFilesLocks& operator=(const OtherFilesLocks&) = delete;
  ~OtherFilesLocks();

  bool TakeOneMore();

 private:
  pid_t holder_ = -1;
  pid_t changer_ = -1;
  int ask_ = -1;
  int told_ = -1;
};

}  // namespace sharelock::test_support
