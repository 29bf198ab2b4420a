/*
 * Sets out in one script what record locks between two processes must do, and runs it as written
 * or mirrored. The steps run on from each other: each finds the opens, locks and processes that
 * the earlier ones left, so moving or dropping one can change what a later one tests. Steps
 * without a name prepare or tidy up and are not planned as checks.
 */
#include "check/checks/lock_checks.h"

#include "check/checks/check_steps.h"
#include "check/checks/run_script.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr int LockViolation = 70;
constexpr int Held = 3;  // with written neighbours on both sides
// The records on either side of the held one show whether a lock covers more than its own record.
constexpr int Before = Held - 1;
constexpr int After = Held + 1;
// No step locks this record, so unlocking it must be refused.
constexpr int NeverLocked = 6;
// Far beyond the records this script writes: a lock there must work without any bytes under it.
constexpr int PastTheEnd = 100000;

const OpenMode Shared{FileAccess::ReadWrite, FileDeny::None};

// The script has four parts. In the first, both copies live and try each other's locks; in the
// others, A's lock must go when A closes the file, is killed or crashes. B proves this by taking
// record 3, then unlocks it so that the next part finds it free.
std::vector<ScriptStep> LockScript(const std::string& file) {
  using A = PeerAction;
  // The neighbours are written first so that B's reads beside the lock find bytes there. B keeps
  // record 2 locked until A has tried to unlock it, since that refusal needs B as the holder.
  // After a close, A opens the file again and must not find its old lock still its own. After the
  // kill, A needs a new open, because the old one went with its process.
  return {
      OpenStep(CopyA, file, Shared, 0, "A opens ES"),
      OpenStep(CopyB, file, Shared, 0, "B opens ES"),
      RecordStep(CopyA, A::Write, Before, 0, {}),
      RecordStep(CopyA, A::Write, Held, 0, {}),
      RecordStep(CopyA, A::Write, After, 0, {}),
      RecordStep(CopyA, A::Lock, Held, 0, "A locks record 3"),
      RecordStep(CopyB, A::Lock, Held, LockViolation, "B locks record 3, locked by A"),
      RecordStep(CopyB, A::Read, Held, LockViolation, "B reads record 3, locked by A"),
      RecordStep(CopyB, A::Write, Held, LockViolation, "B writes record 3, locked by A"),
      RecordStep(CopyB, A::Read, Before, 0, "B reads record 2, next to the lock"),
      RecordStep(CopyB, A::Read, After, 0, "B reads record 4, next to the lock"),
      RecordStep(CopyB, A::Write, Before, 0, "B writes record 2, next to the lock"),
      RecordStep(CopyB, A::Write, After, 0, "B writes record 4, next to the lock"),
      RecordStep(CopyB, A::Lock, Before, 0, "B locks record 2, next to the lock"),
      RecordStep(CopyB, A::Lock, After, 0, "B locks record 4, next to the lock"),
      RecordStep(CopyA, A::Read, Held, 0, "A, the holder, reads record 3"),
      RecordStep(CopyA, A::Write, Held, 0, "A, the holder, writes record 3"),
      RecordStep(CopyA, A::Lock, Held, LockViolation, "A locks record 3 a second time"),
      RecordStep(CopyA, A::Unlock, NeverLocked, LockViolation, "A unlocks record 6, never locked"),
      RecordStep(CopyA, A::Unlock, Before, LockViolation, "A unlocks record 2, locked by B"),
      RecordStep(CopyB, A::Unlock, Held, LockViolation, "B unlocks record 3, locked by A"),
      RecordStep(CopyB, A::Unlock, Before, 0, "B unlocks record 2"),
      RecordStep(CopyB, A::Unlock, After, 0, "B unlocks record 4"),
      RecordStep(CopyA, A::Lock, PastTheEnd, 0, "A locks record 100000, past the end"),
      RecordStep(CopyB, A::Lock, PastTheEnd, LockViolation, "B locks record 100000, locked by A"),
      RecordStep(CopyA, A::Unlock, PastTheEnd, 0, "A unlocks record 100000"),
      RecordStep(CopyA, A::Unlock, Held, 0, "A unlocks record 3"),
      RecordStep(CopyB, A::Lock, Held, 0, "B locks record 3 once A has unlocked it"),
      RecordStep(CopyB, A::Write, Held, 0, "B writes record 3 while it holds it"),
      RecordStep(CopyB, A::Unlock, Held, 0, "B unlocks record 3"),

      RecordStep(CopyA, A::Lock, Held, 0, "A locks record 3 again"),
      CloseStep(CopyA),
      RecordStep(CopyB, A::Lock, Held, 0, "B locks record 3 once A has closed the file"),
      RecordStep(CopyB, A::Unlock, Held, 0, {}),
      OpenStep(CopyA, file, Shared, 0, {}),
      RecordStep(CopyA, A::Unlock, Held, LockViolation, "A unlocks record 3 after a new open"),

      RecordStep(CopyA, A::Lock, Held, 0, "A locks record 3 again"),
      KillStep(CopyA),
      RetriedBriefly(
          RecordStep(CopyB, A::Lock, Held, 0, "B locks record 3 once A is killed (SIGKILL)")),
      RecordStep(CopyB, A::Unlock, Held, 0, {}),

      OpenStep(CopyA, file, Shared, 0, {}),
      RecordStep(CopyA, A::Lock, Held, 0, "A, a new process, locks record 3"),
      CrashStep(CopyA),
      RetriedBriefly(RecordStep(CopyB, A::Lock, Held, 0, "B locks record 3 once A has crashed")),
      RecordStep(CopyB, A::Unlock, Held, 0, {}),
  };
}

}  // namespace

CheckGroup CheckRecordLocks(CopySet& copies, const std::string& file) {
  // The title says which side holds the locks only when a second machine is linked; otherwise
  // there is no second direction to tell it from.
  const bool across = copies.Link != nullptr;
  return RunScriptGroup(copies, "locks", across ? "Record locks, holder here" : "Record locks",
                        LockScript(file));
}

CheckGroup CheckRecordLocksHeldThere(CopySet& copies, const std::string& file) {
  // The sharing support check picks out the lock groups by their ids, so "locks" and "locks-there"
  // must stay the same there and here.
  return RunScriptGroup(copies, "locks-there", "Record locks, holder there",
                        Mirrored(LockScript(file)));
}

}  // namespace sharelock::check
