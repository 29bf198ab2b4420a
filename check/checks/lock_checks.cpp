#include "check/checks/lock_checks.h"

#include "check/checks/check_steps.h"
#include "check/checks/run_script.h"

namespace {

constexpr int LockViolation = 70;
constexpr int Held = 3;  // with written neighbours on both sides
constexpr int Before = Held - 1;
constexpr int After = Held + 1;
constexpr int NeverLocked = 6;
constexpr int PastTheEnd = 100000;

const OpenMode Shared{FileAccess::ReadWrite, FileDeny::None};

std::vector<ScriptStep> LockScript(const std::string& file) {
  using A = PeerAction;
  return {
      OpenStep(PeerA, file, Shared, 0, "A opens ES"),
      OpenStep(PeerB, file, Shared, 0, "B opens ES"),
      RecordStep(PeerA, A::Write, Before, 0, {}),
      RecordStep(PeerA, A::Write, Held, 0, {}),
      RecordStep(PeerA, A::Write, After, 0, {}),
      RecordStep(PeerA, A::Lock, Held, 0, "A locks record 3"),
      RecordStep(PeerB, A::Lock, Held, LockViolation, "B locks record 3, locked by A"),
      RecordStep(PeerB, A::Read, Held, LockViolation, "B reads record 3, locked by A"),
      RecordStep(PeerB, A::Write, Held, LockViolation, "B writes record 3, locked by A"),
      RecordStep(PeerB, A::Read, Before, 0, "B reads record 2, next to the lock"),
      RecordStep(PeerB, A::Read, After, 0, "B reads record 4, next to the lock"),
      RecordStep(PeerB, A::Write, Before, 0, "B writes record 2, next to the lock"),
      RecordStep(PeerB, A::Write, After, 0, "B writes record 4, next to the lock"),
      RecordStep(PeerB, A::Lock, Before, 0, "B locks record 2, next to the lock"),
      RecordStep(PeerB, A::Lock, After, 0, "B locks record 4, next to the lock"),
      RecordStep(PeerA, A::Read, Held, 0, "A, the holder, reads record 3"),
      RecordStep(PeerA, A::Write, Held, 0, "A, the holder, writes record 3"),
      RecordStep(PeerA, A::Lock, Held, LockViolation, "A locks record 3 a second time"),
      RecordStep(PeerA, A::Unlock, NeverLocked, LockViolation, "A unlocks record 6, never locked"),
      RecordStep(PeerA, A::Unlock, Before, LockViolation, "A unlocks record 2, locked by B"),
      RecordStep(PeerB, A::Unlock, Held, LockViolation, "B unlocks record 3, locked by A"),
      RecordStep(PeerB, A::Unlock, Before, 0, "B unlocks record 2"),
      RecordStep(PeerB, A::Unlock, After, 0, "B unlocks record 4"),
      RecordStep(PeerA, A::Lock, PastTheEnd, 0, "A locks record 100000, past the end"),
      RecordStep(PeerB, A::Lock, PastTheEnd, LockViolation, "B locks record 100000, locked by A"),
      RecordStep(PeerA, A::Unlock, PastTheEnd, 0, "A unlocks record 100000"),
      RecordStep(PeerA, A::Unlock, Held, 0, "A unlocks record 3"),
      RecordStep(PeerB, A::Lock, Held, 0, "B locks record 3 once A has unlocked it"),
      RecordStep(PeerB, A::Write, Held, 0, "B writes record 3 while it holds it"),
      RecordStep(PeerB, A::Unlock, Held, 0, "B unlocks record 3"),

      RecordStep(PeerA, A::Lock, Held, 0, "A locks record 3 again"),
      CloseStep(PeerA),
      RecordStep(PeerB, A::Lock, Held, 0, "B locks record 3 once A has closed the file"),
      RecordStep(PeerB, A::Unlock, Held, 0, {}),
      OpenStep(PeerA, file, Shared, 0, {}),
      RecordStep(PeerA, A::Unlock, Held, LockViolation, "A unlocks record 3 after a new open"),

      RecordStep(PeerA, A::Lock, Held, 0, "A locks record 3 again"),
      KillStep(PeerA),
      RetriedBriefly(
          RecordStep(PeerB, A::Lock, Held, 0, "B locks record 3 once A is killed (SIGKILL)")),
      RecordStep(PeerB, A::Unlock, Held, 0, {}),

      OpenStep(PeerA, file, Shared, 0, {}),
      RecordStep(PeerA, A::Lock, Held, 0, "A, a new process, locks record 3"),
      CrashStep(PeerA),
      RetriedBriefly(RecordStep(PeerB, A::Lock, Held, 0, "B locks record 3 once A has crashed")),
      RecordStep(PeerB, A::Unlock, Held, 0, {}),
  };
}

}  // namespace

CheckGroup CheckRecordLocks(PeerSet& peers, const std::string& file) {
  const bool across = peers.Link != nullptr;
  return RunScriptGroup(peers, "locks", across ? "Record locks, holder here" : "Record locks",
                        LockScript(file));
}

CheckGroup CheckRecordLocksHeldThere(PeerSet& peers, const std::string& file) {
  return RunScriptGroup(peers, "locks-there", "Record locks, holder there",
                        Mirrored(LockScript(file)));
}
