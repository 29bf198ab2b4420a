// The judge on small hand-written histories: each kind of violation found
// with the operations that prove it, and each order that operations in
// flight at once may take not held against the file system.

#include "check/soak/soak_judge.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/files/error_numbers.h"
#include "platform/files/gate.h"

using namespace sharelock::check;
using namespace sharelock::peer;
using namespace sharelock::files;

namespace {

// Turns short tables of steps into histories, has JudgeHistory judge them, and compares the kinds
// of violation found and the operations offered as proof. A Step becomes a SoakOp in OpOf, and
// HistoryOf gathers these in the order given, so the numbers in a case's Proof are positions in
// its Steps. Both tests go through the same Cases, once as written and once with the steps
// reversed. Times are microseconds from the start of the history, and what the judge may conclude
// depends on which requests overlap.
constexpr std::int64_t Never = NeverAnswered;

// One row of a case, kept as an aggregate so that a table can leave off the trailing fields. Mode
// and Data are texts whose meaning depends on the action; OpOf takes them apart.
struct Step {
  int Copy;
  PeerAction Action;
  const char* Mode;  // the open's letters, or the record for the rest
  // The request was sent at Start and answered at End, and it may have taken effect at any moment
  // between. A close in flight from 20 to 40 can therefore have let in an open granted between 15
  // and 30, and that is no violation.
  std::int64_t Start;
  // Never stands for a request without an answer. Such a write may still have happened: one sent
  // at 20 and left open may be returned by a read at 120.
  std::int64_t End;
  // 0 means granted. PermissionDenied needs a cause, such as a conflicting open or lock, or it
  // counts as a needless refusal, and for a holder it can show the lock is gone. DeviceIoError and
  // DiskNotReady do not count as violations by themselves.
  int Error = 0;
  // Write: its sequence; Read: "writer:sequence", "zero" or "torn".
  const char* Data = "";
  // Tells a refusal made at once from one made after waiting at the gate. The holder's read of its
  // locked record refused after 4000 is a dropped lock, while its write refused after
  // GateWaitMilliseconds * 1000 is put down to another copy's step.
  std::uint32_t Took = 0;           // microseconds in the copy
  // From here on a dead copy's locks no longer excuse refusals. With a kill at 20000040 and Freed
  // at 20000100, a lock refused at 20000050 is excused, but one refused at 20000200 is needless.
  std::int64_t Freed = NeverFreed;  // a lost request: when the copy's process ended
};

constexpr PeerAction Open = PeerAction::OpenPath;
constexpr PeerAction Read = PeerAction::Read;
constexpr PeerAction Write = PeerAction::Write;
constexpr PeerAction Lock = PeerAction::Lock;
constexpr PeerAction Unlock = PeerAction::Unlock;
constexpr PeerAction Close = PeerAction::Close;

// Translates one step. The result depends on the step alone, so reversing a case changes the order
// of the operations but not their contents.
SoakOp OpOf(const Step& step) {
  SoakOp op;
  op.Copy = step.Copy;
  op.Action = step.Action;
  // Every step works on file 1, the single file that HistoryOf declares, so cases differ in
  // records and modes but not in files.
  op.File = 1;
  op.Start = step.Start;
  op.End = step.End;
  op.Error = step.Error;
  op.Took = step.Took;
  op.Freed = step.Freed;
  const std::string mode = step.Mode;
  // An open carries a mode and no record; a close carries neither and has an empty text, which
  // std::stoi would throw on. Read, write, lock and unlock must therefore name a record, such as
  // "1".
  if (step.Action == Open) {
    op.Mode = ModeOfLetters(mode).value_or(op.Mode);
  } else if (step.Action != Close) {
    op.Record = std::stoi(mode);
  }
  const std::string data = step.Data;
  // A write needs its sequence even when it is refused or gets no answer, since std::stoll throws
  // on an empty text. The judge can then recognise its bytes if a later read returns them.
  if (step.Action == Write) op.Sequence = std::stoll(data);
  // A read with no data, as for a refusal or a missing answer, passes all three tests below and
  // keeps the default writer and sequence.
  if (step.Action == Read && data == "zero") op.Writer = NeverWritten;
  if (step.Action == Read && data == "torn") op.Writer = NoWritersBytes;
  // "0:1" is split at the colon into writer 0 and sequence 1. A read sent at 60 that returns it is
  // stale if write 2 was answered at 50, but fine if write 2 is still in flight until 90.
  if (step.Action == Read && data.find(':') != std::string::npos) {
    op.Writer = std::stoi(data.substr(0, data.find(':')));
    op.Sequence = std::stoll(data.substr(data.find(':') + 1));
  }
  return op;
}

// Sets the same scene for each case: copy 0 on the first machine, copies 1 and 2 together on the
// second. A step's Copy must be 0, 1 or 2, and its record at most 4.
SoakHistory HistoryOf(const std::vector<Step>& steps) {
  SoakHistory history;
  history.Machines = {"here", "ws2"};
  // The lease decides how long a silent copy on ws2 still counts as holding its lock. Its last
  // request goes out at 60; another copy's lock granted at 10000000 overlaps it, but one granted
  // at 15000000 does not. Copy 0 has no lease.
  history.Copies = {{0}, {1, 15}, {1, 15}};  // ws2 on NFSv4, a lease of 15 s
  history.Files = 1;
  history.Records = 4;
  history.Microseconds = 1000;
  for (const Step& step : steps) history.Ops.push_back(OpOf(step));
  return history;
}

// A history with the judge's expected verdict. The name describes the situation and is printed
// when a check fails.
struct Case {
  const char* Name;
  std::vector<Step> Steps;
  // Compared as a set, so neither the order nor a repeated kind matters. It does not say which
  // kind Proof belongs to: in the case of the lease lost in a cut, LockOverlap stands first, but
  // Proof {2, 5} is the lock and its refused unlock.
  std::vector<ViolationKind> Found;  // empty: nothing to find
  // Must match in order and in full. A step inserted into or taken out of a case shifts these
  // numbers, which then have to be changed along with it.
  std::vector<std::size_t> Proof;    // the first violation's operations
};

// Built on the first call and shared by reference, so both tests judge the same cases. A new case
// added here is tried in both orders.
const std::vector<Case>& Cases() {
  using K = ViolationKind;
  // In the first case copy 0's open is answered at 10 and its close sent at 60; copy 1's open is
  // answered at 30 and its close sent at 40. Between 30 and 40 both were certainly held, so the
  // two opens and the two closes are the proof. The cases that follow with an empty Found are near
  // misses, where an overlap in flight or a dead copy leaves an innocent order possible.
  static const std::vector<Case> cases = {
      {"opens the rule forbids, held at once",
       {{0, Open, "RE", 0, 10},
        {1, Open, "RS", 20, 30},
        {1, Close, "", 40, 50},
        {0, Close, "", 60, 70}},
       {K::SharingOverlap},
       {0, 1, 2, 3}},
      {"one record locked by two copies at once",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {1, Lock, "1", 40, 50},
        {1, Unlock, "1", 60, 70},
        {0, Unlock, "1", 80, 90}},
       {K::LockOverlap},
       {2, 3, 4, 5}},
      {"a read granted inside another copy's lock",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {1, Read, "1", 40, 50, 0, "zero"},
        {0, Unlock, "1", 60, 70}},
       {K::InsideLock},
       {2, 3, 4}},
      {"a write granted inside another copy's lock, the lock ended by a close",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "2", 20, 30},
        {1, Write, "2", 40, 50, 0, "1"},
        {0, Close, "", 60, 70}},
       {K::InsideLock},
       {2, 3, 4}},
      {"an acknowledged write lost",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Write, "1", 20, 30, 0, "1"},
        {1, Read, "1", 40, 50, 0, "zero"}},
       {K::UnwrittenBytes},
       {2, 3}},
      {"a stale read: overwritten before the read began",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Write, "1", 20, 30, 0, "1"},
        {0, Write, "1", 40, 50, 0, "2"},
        {1, Read, "1", 60, 70, 0, "0:1"}},
       {K::UnwrittenBytes},
       {2, 3, 4}},
      {"a torn record",
       {{0, Open, "ES", 0, 10}, {0, Write, "1", 20, 30, 0, "1"}, {0, Read, "1", 40, 50, 0, "torn"}},
       {K::UnwrittenBytes},
       {2}},
      {"the bytes of a refused write",
       {{0, Open, "ES", 0, 10},
        {0, Write, "1", 20, 30, PermissionDenied, "1"},
        {1, Open, "ES", 40, 50},
        {1, Read, "1", 60, 70, 0, "0:1"}},
       {K::UnwrittenBytes, K::NeedlessRefusal},
       {1, 3}},
      {"a write that never was",
       {{0, Open, "ES", 0, 10}, {0, Read, "1", 20, 30, 0, "1:7"}},
       {K::UnwrittenBytes},
       {1}},
      {"an unlock shows the lock gone",
       {{0, Open, "ES", 0, 10}, {0, Lock, "3", 20, 30}, {0, Unlock, "3", 40, 50, PermissionDenied}},
       {K::DroppedHolding},
       {1, 2}},
      {"the holder's own write of its locked record refused",
       {{0, Open, "ES", 0, 10},
        {0, Lock, "3", 20, 30},
        {0, Write, "3", 40, 50, PermissionDenied, "1"}},
       {K::DroppedHolding},
       {1, 2}},
      {"the holder's read of its locked record refused at once: another open holds it",
       {{0, Open, "ES", 0, 10},
        {0, Lock, "3", 20, 30},
        {0, Read, "3", 40, 50, PermissionDenied, "", 4000}},
       {K::DroppedHolding},
       {1, 2}},
      {"the handle gone at the server",
       {{0, Open, "ES", 0, 10}, {0, Read, "3", 40, 50, InternalError}},
       {K::DroppedHolding},
       {0, 1}},
      {"a lease lost in a cut: the copy told it holds what another then got",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Read, "1", 40, 500, DeviceIoError},
        {1, Lock, "1", 600, 610},
        {0, Unlock, "1", 700, 710, PermissionDenied}},
       {K::LockOverlap, K::DroppedHolding},
       {2, 5}},

      {"a second open granted while the first one's close was in flight",
       {{0, Open, "RE", 0, 10}, {0, Close, "", 20, 40}, {1, Open, "RS", 15, 30}},
       {},
       {}},
      {"opens that the rule lets coexist",
       {{0, Open, "RS", 0, 10}, {1, Open, "ES", 5, 15}, {2, Open, "WS", 8, 20}},
       {},
       {}},
      {"a lock taken while the other copy's unlock was in flight",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Unlock, "1", 50, 70},
        {1, Lock, "1", 60, 80}},
       {},
       {}},
      {"a read that began before the lock was granted",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 40},
        {1, Read, "1", 10, 30, 0, "zero"},
        {0, Unlock, "1", 50, 60}},
       {},
       {}},
      {"the holder reads and writes its own locked record",
       {{0, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Write, "1", 40, 50, 0, "1"},
        {0, Read, "1", 60, 70, 0, "0:1"},
        {0, Unlock, "1", 80, 90}},
       {},
       {}},
      {"a read returns a write in flight, or what was there before it",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Write, "1", 20, 90, 0, "1"},
        {1, Read, "1", 30, 40, 0, "0:1"},
        {1, Read, "1", 50, 60, 0, "zero"}},
       {},
       {}},
      {"a read returns the last write while a newer one is in flight",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Write, "1", 20, 30, 0, "1"},
        {0, Write, "1", 40, 90, 0, "2"},
        {1, Read, "1", 50, 60, 0, "0:1"}},
       {},
       {}},
      {"two writes in flight at once, either may come last",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Write, "1", 20, 50, 0, "1"},
        {1, Write, "1", 30, 40, 0, "1"},
        {2, Open, "RS", 60, 70},
        {2, Read, "1", 80, 90, 0, "0:1"}},
       {},
       {}},
      {"a gone copy's lock, freed by the file system, taken by another",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Read, "2", 40, Never},
        {1, Lock, "1", 100, 110},
        {1, Read, "1", 120, 130, 0, "zero"}},
       {},
       {}},
      {"a copy here killed after no answer in time (a cut) held its lock until then",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Read, "2", 40, 25000040, PeerSlow},
        {1, Lock, "1", 15000000, 15000010}},
       {K::LockOverlap},
       {2, 3, 4}},
      {"a copy killed in its unlock: the lock may have gone at the request",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Unlock, "1", 40, 25000040, PeerSlow},
        {1, Lock, "1", 15000000, 15000010}},
       {},
       {}},
      {"a write without an answer shows up later",
       {{0, Open, "ES", 0, 10},
        {0, Write, "1", 20, Never, 0, "1"},
        {1, Open, "ES", 100, 110},
        {1, Read, "1", 120, 130, 0, "0:1"}},
       {},
       {}},
      {"the holder's write refused after the gate's whole wait: another copy's step, not a lost "
       "lock",
       {{0, Open, "ES", 0, 10},
        {0, Lock, "3", 20, 30},
        {0, Write, "3", 40, 1100000, PermissionDenied, "1", GateWaitMilliseconds * 1000}},
       {},
       {}},
      {"refusals with a cause, and unavailability, are not held against the file system",
       {{0, Open, "ES", 0, 10},
        {1, Open, "EE", 20, 30, PermissionDenied},
        {0, Lock, "1", 40, 50},
        {0, Read, "1", 60, 70, DeviceIoError},
        {0, Write, "1", 80, 90, DiskNotReady, "1"},
        {0, Unlock, "2", 100, 110, PermissionDenied}},
       {},
       {}},
      {"a copy here killed, its process then ended: its lock free to others from the end",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Read, "2", 40, 20000040, PeerSlow, "", 0, 20000100},
        {1, Lock, "1", 20000050, 20000060, PermissionDenied},
        {1, Lock, "1", 20000200, 20000210}},
       {},
       {}},
      {"a copy here killed and ended: its lock refused to another after that is needless",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Read, "2", 40, 20000040, PeerSlow, "", 0, 20000100},
        {1, Lock, "1", 20000200, 20000210, PermissionDenied}},
       {K::NeedlessRefusal},
       {4}},
      {"a copy there gone: what it held proves nothing and excuses refusals to the end",
       {{1, Open, "EE", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, Never},
        {0, Open, "RS", 100, 110, PermissionDenied},
        {2, Open, "ES", 200, 210},
        {2, Lock, "1", 220, 230}},
       {},
       {}},
      {"a gone copy held its lock for certain until its last answer",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, 50, 0, "zero"},
        {1, Read, "3", 60, Never},
        {0, Lock, "1", 35, 45}},
       {K::LockOverlap},
       {2, 4, 5}},
      {"a copy there fell silent on NFSv4: its lock kept for the lease after its last request",
       {{1, Open, "ES", 0, 10},
        {0, Open, "ES", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, 50, 0, "zero"},
        {1, Read, "3", 60, Never, PeerSlow},
        {0, Lock, "1", 10000000, 10000010}},
       {K::LockOverlap},
       {2, 4, 5}},
      {"a copy there fell silent on NFSv4: its lock free to others after the lease",
       {{1, Open, "ES", 0, 10},
        {0, Open, "ES", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, 50, 0, "zero"},
        {1, Read, "3", 60, Never, PeerSlow},
        {0, Lock, "1", 15000000, 15000010}},
       {},
       {}},
      {"a copy there killed by its serving end held its lock until then, not to the answer",
       {{1, Open, "ES", 0, 10},
        {0, Open, "ES", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, 20500040, PeerSlow},
        {0, Lock, "1", 10000000, 10000010, PermissionDenied},
        {0, Lock, "1", 20200000, 20200010}},
       {},
       {}},
      {"a copy there killed by its serving end and seen to end: refusals excused to the answer",
       {{1, Open, "ES", 0, 10},
        {0, Open, "ES", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, 20500040, PeerSlow, "", 0, 20500040},
        {0, Lock, "1", 19500000, 19500010, PermissionDenied},
        {0, Lock, "1", 20600000, 20600010, PermissionDenied}},
       {K::NeedlessRefusal},
       {5}},
      {"a copy there whose serving end said it ended with it: its lock free from then",
       {{1, Open, "ES", 0, 10},
        {0, Open, "ES", 0, 10},
        {1, Lock, "1", 20, 30},
        {1, Read, "2", 40, Never, PeerLost, "", 0, 5000000},
        {0, Lock, "1", 3000000, 3000010, PermissionDenied},
        {0, Lock, "1", 5000100, 5000110, PermissionDenied},
        {2, Open, "ES", 5000200, 5000210},
        {2, Lock, "1", 5000300, 5000310}},
       {K::NeedlessRefusal},
       {5}},
      {"an open refused that nothing forbade",
       {{0, Open, "RS", 0, 10, PermissionDenied}},
       {K::NeedlessRefusal},
       {0}},
      {"a lock refused that no copy held",
       {{0, Open, "ES", 0, 10}, {1, Open, "ES", 0, 10}, {1, Lock, "1", 20, 30, PermissionDenied}},
       {K::NeedlessRefusal},
       {2}},
      {"a read refused outside every lock",
       {{0, Open, "ES", 0, 10}, {0, Read, "1", 20, 30, PermissionDenied}},
       {K::NeedlessRefusal},
       {1}},
      {"an open refused while a conflicting open's request was in flight",
       {{0, Open, "EE", 0, 50}, {1, Open, "RS", 10, 20, PermissionDenied}},
       {},
       {}},
      {"an open refused while the conflicting open's close was in flight",
       {{0, Open, "EE", 0, 10}, {0, Close, "", 20, 40}, {1, Open, "RS", 30, 35, PermissionDenied}},
       {},
       {}},
      {"a lock refused after the gate's whole wait",
       {{0, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 1100020, PermissionDenied, "", GateWaitMilliseconds * 1000}},
       {},
       {}},
      {"a lock refused near answers that showed the server out of reach",
       {{0, Open, "ES", 0, 10},
        {1, Open, "ES", 0, 10},
        {0, Read, "1", 20, 30, DeviceIoError},
        {1, Lock, "1", 500000, 500010, PermissionDenied}},
       {},
       {}},
      {"a lock whose unlock got no clear answer may be held until the close",
       {{0, Open, "ES", 0, 10},
        {0, Lock, "1", 20, 30},
        {0, Unlock, "1", 40, 50, DeviceIoError},
        {0, Lock, "1", 3000000, 3000010, PermissionDenied},
        {0, Close, "", 3000020, 3000030},
        {1, Open, "ES", 3000040, 3000050},
        {1, Lock, "1", 3000060, 3000070, PermissionDenied}},
       {K::NeedlessRefusal},
       {6}},
  };
  return cases;
}

TEST(SoakJudge, FindsEachViolationWithItsProofAndAllowsWhatFlightAllows) {
  for (const Case& test : Cases()) {
    const std::vector<Violation> found = JudgeHistory(HistoryOf(test.Steps));
    // A set folds several violations of one kind into one, so a case states which kinds appear and
    // not how often.
    std::set<ViolationKind> kinds;
    for (const Violation& violation : found) kinds.insert(violation.Kind);
    EXPECT_EQ(kinds, std::set<ViolationKind>(test.Found.begin(), test.Found.end())) << test.Name;
    // Both lists must have something in them before found[0] and Proof can be compared. If just
    // one is empty, the check above has already reported the difference.
    if (found.empty() || test.Found.empty()) continue;
    // Only the first violation's proof is compared. The judge's text goes into the message, so a
    // failure shows which violation came first.
    EXPECT_EQ(found[0].Ops, test.Proof) << test.Name << ": " << found[0].What;
    EXPECT_FALSE(found[0].What.empty()) << test.Name;
  }
}

// Judges each case against its own reversal rather than against Found, which the test above
// covers. The judge has to go by the times of the operations, not by their place in the list.
TEST(SoakJudge, OrderOfTheLinesDoesNotMatter) {
  for (const Case& test : Cases()) {
    // Only the list is turned round; each step keeps its times. Proof is not compared here because
    // the positions change: in a case of four steps, operation 0 becomes operation 3.
    std::vector<Step> reversed(test.Steps.rbegin(), test.Steps.rend());
    std::set<ViolationKind> forwards;
    std::set<ViolationKind> backwards;
    for (const Violation& v : JudgeHistory(HistoryOf(test.Steps))) forwards.insert(v.Kind);
    for (const Violation& v : JudgeHistory(HistoryOf(reversed))) backwards.insert(v.Kind);
    EXPECT_EQ(forwards, backwards) << test.Name;
  }
}

}  // namespace
