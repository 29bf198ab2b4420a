#pragma once

// The gate: a lock on one reserved byte that makes "check, then act" one
// step against every other open of the file: reads and writes around their
// check for other opens' locks and their transfer, opens and lock requests
// around their check and claim.
// A copy stopped while it holds the gate must not hang the others, so a wait
// for it is bounded, and running out is the lock violation it looks like.

#include "platform/files/open_files.h"

namespace sharelock::files {

// The longest wait for the gate before it is refused with 70.
inline constexpr int GateWaitMilliseconds = 1000;

// On a file system that takes no locks there is no gate: it holds nothing.
class GateHold {
 public:
  explicit GateHold(const OpenFile& file);
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold();

 private:
  int descriptor_;
};

}  // namespace sharelock::files
