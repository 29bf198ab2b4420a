#include "platform/files/gate.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files/error_numbers.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/reserved_bytes.h"
#include "platform/run_error.h"

namespace sharelock::files {

namespace {

// Every step holds the gate exclusively, reads and writes too: their check
// for other opens' locks takes a test lock over the record, which another
// copy's check at the same moment would take for a held lock. A descriptor
// that cannot write (a file the user may only read) can only hold it
// shared; its steps take no test locks, but its claims are less strictly
// ordered against other copies'.
LockKind GateKindFor(const OpenFile& file) {
  return file.DescriptorWrites ? LockKind::Exclusive : LockKind::Shared;
}

// Polled rather than waited for with F_OFD_SETLKW, which a signal does not
// interrupt on SMB: the deadline holds on every file system.
void WaitForGate(int descriptor, LockKind kind) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(GateWaitMilliseconds);
  auto pause = std::chrono::microseconds(50);
  while (!TryLock(descriptor, kind, SingleByte(GateByte))) {
    if (Clock::now() >= deadline) RaiseError(PermissionDenied);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

}  // namespace

GateHold::GateHold(const OpenFile& file) : descriptor_(file.TakesLocks ? file.File.Get() : -1) {
  if (descriptor_ >= 0) WaitForGate(descriptor_, GateKindFor(file));
}

// A failed release is not reported: the gate goes with the open anyway, and
// a destructor must not throw.
GateHold::~GateHold() {
  if (descriptor_ < 0) return;
  try {
    Unlock(descriptor_, SingleByte(GateByte));
  } catch (const RunError&) {
  }
}

}  // namespace sharelock::files
