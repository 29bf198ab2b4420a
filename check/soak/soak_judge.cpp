#include "check/soak/soak_judge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "check/report/timings.h"
#include "check/soak/time_spans.h"
#include "platform/files/error_numbers.h"
#include "platform/files/gate.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr std::int64_t Forever = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t NoOp = static_cast<std::size_t>(-1);

// An open (Record 0) or a record lock. Certain from From to To: granted and
// not yet given up. Possible from MayFrom to MayTo: from its request on,
// until the answer that gave it up, or until the file system freed it.
struct Holding {
  int Copy = 0;
  int File = 0;
  int Record = 0;
  OpenMode Mode{};
  std::int64_t From = 0;
  std::int64_t To = Forever;
  std::int64_t MayFrom = 0;
  std::int64_t MayTo = Forever;
  std::size_t Granted = NoOp;
  std::size_t Ended = NoOp;
};

struct Judging {
  const SoakHistory& History;
  std::vector<Violation> Found;
  std::vector<Holding> Opens;
  std::vector<Holding> Locks;
  std::vector<bool> Explained;  // refusals already found for what they show
};

std::string CopyName(int copy) { return "copy " + std::to_string(copy); }

void Find(Judging& judging, ViolationKind kind, std::string what, std::vector<std::size_t> ops) {
  std::sort(ops.begin(), ops.end());
  ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
  ops.erase(std::remove(ops.begin(), ops.end(), NoOp), ops.end());
  judging.Found.push_back({kind, std::move(what), std::move(ops)});
}

void Keep(Judging& judging, const Holding& holding) {
  (holding.Record == 0 ? judging.Opens : judging.Locks).push_back(holding);
}

// What one copy held, walked through its own operations in order (a copy
// makes one request at a time).
struct CopyState {
  bool Open = false;
  Holding OpenHeld;
  std::vector<Holding> LocksHeld;
  // No longer certain, yet perhaps still held until the copy's next close
  // has been answered: a lock whose unlock was refused or got no clear
  // answer, a lock request that got none.
  std::vector<Holding> Lingering;
  std::int64_t LastAnswer = 0;          // the copy's last sign of life
  std::int64_t LastAnsweredStart = -1;  // when that request was sent
};

Holding Asked(const SoakOp& op, std::size_t at, OpenMode mode) {
  // Nothing certain yet: it may take effect any time from the request on.
  return {op.Copy, op.File, op.Record, mode, op.Start, op.Start, op.Start, Forever, at, NoOp};
}

// Certain until `certainTo`; possible until `mayTo`, or until the copy's
// next close is answered when that is Forever and the copy goes on.
void GiveUp(Judging& judging, CopyState& state, Holding holding, std::size_t at,
            std::int64_t certainTo, std::int64_t mayTo, bool linger) {
  holding.To = std::max(holding.From, certainTo);
  holding.Ended = at;
  if (linger) {
    state.Lingering.push_back(holding);
    return;
  }
  holding.MayTo = mayTo;
  Keep(judging, holding);
}

void EndLock(Judging& judging, CopyState& state, std::size_t at, std::int64_t certainTo,
             std::int64_t mayTo, bool linger, int record) {
  for (auto lock = state.LocksHeld.begin(); lock != state.LocksHeld.end(); ++lock) {
    if (lock->Record != record) continue;
    const Holding ended = *lock;
    state.LocksHeld.erase(lock);
    GiveUp(judging, state, ended, at, certainTo, mayTo, linger);
    return;
  }
}

void EndAll(Judging& judging, CopyState& state, std::size_t at, std::int64_t certainTo,
            std::int64_t mayTo) {
  for (const Holding& lock : state.LocksHeld)
    GiveUp(judging, state, lock, at, certainTo, mayTo, false);
  state.LocksHeld.clear();
  for (Holding& lingering : state.Lingering) {
    lingering.MayTo = mayTo;
    Keep(judging, lingering);
  }
  state.Lingering.clear();
  if (state.Open) GiveUp(judging, state, state.OpenHeld, at, certainTo, mayTo, false);
  state.Open = false;
}

const Holding* LockOf(const CopyState& state, int record) {
  for (const Holding& lock : state.LocksHeld) {
    if (lock.Record == record) return &lock;
  }
  return nullptr;
}

// The answers that show a holding gone that the copy was told it had.
void CheckOwnAnswer(Judging& judging, const CopyState& state, std::size_t at) {
  const SoakOp& op = judging.History.Ops[at];
  if (!state.Open) return;
  // 52: the copy's own table lost it; 51: the handle is gone at the server
  // (an SMB reconnect that could not reopen it).
  if (op.Error == FileNotOpen || op.Error == InternalError) {
    Find(judging, ViolationKind::DroppedHolding,
         CopyName(op.Copy) + " was told its open of file " + std::to_string(op.File) +
             " is gone (error " + std::to_string(op.Error) + ")",
         {state.OpenHeld.Granted, at});
    judging.Explained[at] = true;
    return;
  }
  const Holding* lock = LockOf(state, op.Record);
  if (lock == nullptr || op.Error != PermissionDenied) return;
  judging.Explained[at] = true;
  // A read or write waits at most GateWaitMilliseconds for another copy's
  // step on the file, then is refused with 70 as well: only a quicker 70
  // says that another open holds the copy's record.
  const bool gateWaitRanOut = op.Took >= GateWaitMilliseconds * 1000U;
  if (op.Action == PeerAction::Unlock ||
      ((op.Action == PeerAction::Read || op.Action == PeerAction::Write) && !gateWaitRanOut)) {
    Find(judging, ViolationKind::DroppedHolding,
         CopyName(op.Copy) + " holds the lock of record " + std::to_string(op.Record) +
             " of file " + std::to_string(op.File) + ", yet its " + OperationName(op.Action) +
             " of it was refused (70)",
         {lock->Granted, at});
  }
}

// The copy is gone with this request unanswered. It held everything for
// certain while it lived: a copy here until the checker killed it for its
// silence, one there until its serving end did (which waited
// PeerAnswerSeconds from the request's arrival, but may have answered only
// after the copy ended), one gone otherwise until its last answer. From then on what it held is the
// file system's: it may be held until the checker saw the copy's process
// end, or, where that was not seen (a copy on another machine), to the end.
std::int64_t LivedUntil(const Judging& judging, const CopyState& state, const SoakOp& op) {
  if (op.End == NeverAnswered || op.Error != PeerSlow) return state.LastAnswer;
  const std::size_t copy = static_cast<std::size_t>(op.Copy);
  const bool here =
      copy < judging.History.Copies.size() && judging.History.Copies[copy].Machine == 0;
  if (here) return op.End;
  return std::min(op.End, op.Start + (PeerAnswerSeconds - 1) * std::int64_t{1000000});
}

void LoseCopy(Judging& judging, CopyState& state, std::size_t at) {
  const SoakOp& op = judging.History.Ops[at];
  std::int64_t lived = LivedUntil(judging, state, op);
  const std::int64_t freed = op.Freed != NeverFreed ? op.Freed : Forever;
  // A copy that fell silent on an NFSv4 mount: the server keeps what it
  // held for the lease after it last heard from the copy's machine, which
  // was no sooner than the copy's last answered request was sent (a second
  // off for the clocks' drift), unless its process was seen to end.
  const std::size_t copy = static_cast<std::size_t>(op.Copy);
  const int lease =
      copy < judging.History.Copies.size() ? judging.History.Copies[copy].LeaseSeconds : 0;
  if (op.Error == PeerSlow && lease > 0 && state.LastAnsweredStart >= 0) {
    const std::int64_t kept = state.LastAnsweredStart + (lease - 1) * std::int64_t{1000000};
    lived = std::min(std::max(lived, kept), freed);
  }
  // What this request gave up may have gone at the request.
  const std::int64_t request = std::min(op.Start, lived);
  if (op.Action == PeerAction::Close) EndAll(judging, state, at, request, freed);
  if (op.Action == PeerAction::Unlock)
    EndLock(judging, state, at, request, freed, false, op.Record);
  // What it asked for may have been granted.
  if (op.Action == PeerAction::OpenPath || (op.Action == PeerAction::Lock && state.Open)) {
    Holding asked =
        Asked(op, at, op.Action == PeerAction::OpenPath ? op.Mode : state.OpenHeld.Mode);
    asked.MayTo = freed;
    asked.Ended = at;
    Keep(judging, asked);
  }
  EndAll(judging, state, at, lived, freed);
}

void WalkCopy(Judging& judging, const std::vector<std::size_t>& ops) {
  CopyState state;
  for (const std::size_t at : ops) {
    const SoakOp& op = judging.History.Ops[at];
    const AnswerKind kind = KindOf(op.Error, op.End);
    if (kind == AnswerKind::Lost) {
      LoseCopy(judging, state, at);
      continue;
    }
    if (kind == AnswerKind::Refused) CheckOwnAnswer(judging, state, at);
    switch (op.Action) {
      case PeerAction::OpenPath:
        if (kind == AnswerKind::Done) {
          state.Open = true;
          state.OpenHeld = Asked(op, at, op.Mode);
          state.OpenHeld.From = state.OpenHeld.To = op.End;
        } else if (kind == AnswerKind::Unavailable) {
          // The layer lets go of a failed open at once.
          Holding asked = Asked(op, at, op.Mode);
          asked.MayTo = op.End;
          asked.Ended = at;
          Keep(judging, asked);
        }
        break;
      case PeerAction::Close:
        EndAll(judging, state, at, op.Start, op.End);
        break;
      case PeerAction::Lock:
        if (!state.Open || LockOf(state, op.Record) != nullptr) break;
        if (kind == AnswerKind::Done) {
          state.LocksHeld.push_back(Asked(op, at, state.OpenHeld.Mode));
          state.LocksHeld.back().From = op.End;
        } else if (kind == AnswerKind::Unavailable) {
          state.Lingering.push_back(Asked(op, at, state.OpenHeld.Mode));
        }
        break;
      case PeerAction::Unlock:
        EndLock(judging, state, at, op.Start, op.End, kind != AnswerKind::Done, op.Record);
        break;
      default:
        break;
    }
    state.LastAnswer = op.End;
    state.LastAnsweredStart = op.Start;
  }
  EndAll(judging, state, NoOp, Forever, Forever);
}

std::vector<std::vector<std::size_t>> OpsByCopy(const SoakHistory& history) {
  std::vector<std::vector<std::size_t>> byCopy(history.Copies.size());
  for (std::size_t at = 0; at < history.Ops.size(); ++at) {
    const auto copy = static_cast<std::size_t>(history.Ops[at].Copy);
    if (copy >= byCopy.size()) byCopy.resize(copy + 1);
    byCopy[copy].push_back(at);
  }
  for (auto& ops : byCopy) {
    std::stable_sort(ops.begin(), ops.end(), [&](std::size_t a, std::size_t b) {
      return history.Ops[a].Start < history.Ops[b].Start;
    });
  }
  return byCopy;
}

std::int64_t Key(int file, int record) {
  return (static_cast<std::int64_t>(file) << 32) | static_cast<std::uint32_t>(record);
}

// Holdings of one file (opens) or one record (locks), in order of From;
// each new one is compared with those still held when it began.
template <typename Conflict>
void SweepOverlaps(std::vector<Holding>& holdings, Conflict conflict) {
  std::sort(holdings.begin(), holdings.end(), [](const Holding& a, const Holding& b) {
    const std::int64_t ka = Key(a.File, a.Record);
    const std::int64_t kb = Key(b.File, b.Record);
    return ka != kb ? ka < kb : a.From < b.From;
  });
  std::vector<const Holding*> held;
  std::int64_t place = -1;
  for (const Holding& next : holdings) {
    if (next.From >= next.To) continue;
    if (Key(next.File, next.Record) != place) {
      held.clear();
      place = Key(next.File, next.Record);
    }
    std::erase_if(held, [&](const Holding* h) { return h->To <= next.From; });
    for (const Holding* earlier : held) {
      if (earlier->Copy != next.Copy) conflict(*earlier, next);
    }
    held.push_back(&next);
  }
}

void JudgeOpens(Judging& judging) {
  SweepOverlaps(judging.Opens, [&](const Holding& first, const Holding& second) {
    if (OpensCoexist(first.Mode, second.Mode)) return;
    Find(judging, ViolationKind::SharingOverlap,
         CopyName(first.Copy) + " held file " + std::to_string(first.File) + " open " +
             ModeLetters(first.Mode) + " while " + CopyName(second.Copy) + " held it open " +
             ModeLetters(second.Mode),
         {first.Granted, first.Ended, second.Granted, second.Ended});
  });
}

void JudgeLocks(Judging& judging) {
  SweepOverlaps(judging.Locks, [&](const Holding& first, const Holding& second) {
    Find(judging, ViolationKind::LockOverlap,
         CopyName(first.Copy) + " and " + CopyName(second.Copy) + " both held the lock of record " +
             std::to_string(first.Record) + " of file " + std::to_string(first.File),
         {first.Granted, first.Ended, second.Granted, second.Ended});
  });
}

// Granted reads and writes against the locks of their record, both in order
// of their start: a lock that ended before an access began is of no further
// use to any later access.
void JudgeAccessInsideLocks(Judging& judging) {
  const auto& ops = judging.History.Ops;
  std::vector<std::size_t> accesses;
  for (std::size_t at = 0; at < ops.size(); ++at) {
    const SoakOp& op = ops[at];
    if ((op.Action == PeerAction::Read || op.Action == PeerAction::Write) && op.Error == 0 &&
        op.End != NeverAnswered) {
      accesses.push_back(at);
    }
  }
  std::sort(accesses.begin(), accesses.end(), [&](std::size_t a, std::size_t b) {
    const std::int64_t ka = Key(ops[a].File, ops[a].Record);
    const std::int64_t kb = Key(ops[b].File, ops[b].Record);
    return ka != kb ? ka < kb : ops[a].Start < ops[b].Start;
  });
  // Locks are already in order of (record, From) from JudgeLocks' sweep.
  const auto& locks = judging.Locks;
  std::size_t nextLock = 0;
  std::vector<const Holding*> held;
  std::int64_t place = -1;
  for (const std::size_t at : accesses) {
    const SoakOp& access = ops[at];
    const std::int64_t key = Key(access.File, access.Record);
    if (key != place) {
      held.clear();
      place = key;
      while (nextLock < locks.size() && Key(locks[nextLock].File, locks[nextLock].Record) < key) {
        ++nextLock;
      }
    }
    while (nextLock < locks.size() && Key(locks[nextLock].File, locks[nextLock].Record) == key &&
           locks[nextLock].From <= access.Start) {
      held.push_back(&locks[nextLock++]);
    }
    std::erase_if(held, [&](const Holding* h) { return h->To < access.Start; });
    for (const Holding* lock : held) {
      // Only certain locks prove anything; one that was only asked for is none.
      if (lock->Copy == access.Copy || lock->From >= lock->To || lock->To < access.End) continue;
      Find(judging, ViolationKind::InsideLock,
           CopyName(access.Copy) + "'s " + OperationName(access.Action) + " of record " +
               std::to_string(access.Record) + " of file " + std::to_string(access.File) +
               " was granted inside " + CopyName(lock->Copy) + "'s lock of it",
           {lock->Granted, at, lock->Ended});
    }
  }
}

// The acknowledged writes of one record in order of their end, with the
// latest start among each prefix: whether some write that began after W
// ended had itself ended before a read began is one binary search.
struct RecordWrites {
  std::vector<std::int64_t> Ends;
  std::vector<std::int64_t> LatestStart;
  std::vector<std::size_t> LatestOp;
};

std::unordered_map<std::int64_t, RecordWrites> AcknowledgedWrites(const SoakHistory& history) {
  std::unordered_map<std::int64_t, std::vector<std::size_t>> byRecord;
  for (std::size_t at = 0; at < history.Ops.size(); ++at) {
    const SoakOp& op = history.Ops[at];
    if (op.Action == PeerAction::Write && op.Error == 0 && op.End != NeverAnswered) {
      byRecord[Key(op.File, op.Record)].push_back(at);
    }
  }
  std::unordered_map<std::int64_t, RecordWrites> writes;
  for (auto& [key, ops] : byRecord) {
    std::sort(ops.begin(), ops.end(), [&](std::size_t a, std::size_t b) {
      return history.Ops[a].End < history.Ops[b].End;
    });
    RecordWrites& record = writes[key];
    std::int64_t latest = -1;
    std::size_t latestOp = NoOp;
    for (const std::size_t at : ops) {
      if (history.Ops[at].Start > latest) {
        latest = history.Ops[at].Start;
        latestOp = at;
      }
      record.Ends.push_back(history.Ops[at].End);
      record.LatestStart.push_back(latest);
      record.LatestOp.push_back(latestOp);
    }
  }
  return writes;
}

// The acknowledged write that began last among those that ended before
// `before`, or NoOp.
std::size_t LatestFinishedWrite(const RecordWrites* writes, std::int64_t before,
                                std::int64_t& itsStart) {
  if (writes == nullptr) return NoOp;
  const auto end = std::lower_bound(writes->Ends.begin(), writes->Ends.end(), before);
  if (end == writes->Ends.begin()) return NoOp;
  const auto index = static_cast<std::size_t>(end - writes->Ends.begin()) - 1;
  itsStart = writes->LatestStart[index];
  return writes->LatestOp[index];
}

std::string ReadName(const SoakOp& read) {
  return CopyName(read.Copy) + "'s read of record " + std::to_string(read.Record) + " of file " +
         std::to_string(read.File);
}

void JudgeReads(Judging& judging) {
  const SoakHistory& history = judging.History;
  const auto writes = AcknowledgedWrites(history);
  std::unordered_map<std::int64_t, std::size_t> writeOf;  // (writer, sequence)
  for (std::size_t at = 0; at < history.Ops.size(); ++at) {
    const SoakOp& op = history.Ops[at];
    if (op.Action == PeerAction::Write) writeOf[(op.Sequence << 12) | op.Copy] = at;
  }
  for (std::size_t at = 0; at < history.Ops.size(); ++at) {
    const SoakOp& read = history.Ops[at];
    if (read.Action != PeerAction::Read || read.Error != 0 || read.End == NeverAnswered) continue;
    const auto found = writes.find(Key(read.File, read.Record));
    const RecordWrites* record = found == writes.end() ? nullptr : &found->second;
    std::int64_t latestStart = 0;
    const std::size_t latest = LatestFinishedWrite(record, read.Start, latestStart);
    if (read.Writer == NeverWritten) {
      if (latest != NoOp) {
        Find(judging, ViolationKind::UnwrittenBytes,
             ReadName(read) + " found it never written, after a write of it was acknowledged",
             {latest, at});
      }
      continue;
    }
    const auto write =
        read.Writer >= 0 ? writeOf.find((read.Sequence << 12) | read.Writer) : writeOf.end();
    if (write == writeOf.end()) {
      Find(judging, ViolationKind::UnwrittenBytes,
           ReadName(read) + " returned bytes that no write of it put there", {at});
      continue;
    }
    const SoakOp& source = history.Ops[write->second];
    const AnswerKind kind = KindOf(source.Error, source.End);
    if (source.File != read.File || source.Record != read.Record || kind == AnswerKind::Refused ||
        (read.End != NeverAnswered && source.Start >= read.End)) {
      Find(judging, ViolationKind::UnwrittenBytes,
           ReadName(read) + " returned the bytes of " + CopyName(source.Copy) + "'s write number " +
               std::to_string(source.Sequence) +
               (kind == AnswerKind::Refused ? ", which was refused" : ", which cannot be there"),
           {write->second, at});
      continue;
    }
    // Overwritten for certain: a later write began after this one ended and
    // ended before the read began.
    if (kind == AnswerKind::Done && latest != NoOp && latestStart > source.End) {
      Find(judging, ViolationKind::UnwrittenBytes,
           ReadName(read) + " returned " + CopyName(source.Copy) + "'s write number " +
               std::to_string(source.Sequence) + ", overwritten before the read began",
           {write->second, latest, at});
    }
  }
}

// Whether a holding, had it been in force, was cause to refuse the request.
bool GivesCause(const Holding& holding, const SoakOp& refused) {
  switch (refused.Action) {
    case PeerAction::OpenPath:
      return !OpensCoexist(holding.Mode, refused.Mode);
    case PeerAction::Lock:
      return true;  // any lock of the record, the copy's own among them
    default:
      return holding.Copy != refused.Copy;  // a read or write: another copy's lock
  }
}

std::string NeedlessWhat(const SoakOp& op) {
  std::string what = CopyName(op.Copy) + "'s " + OperationName(op.Action);
  if (op.Action == PeerAction::OpenPath) {
    what += " " + ModeLetters(op.Mode) + " of file " + std::to_string(op.File);
  } else {
    what += " of record " + std::to_string(op.Record) + " of file " + std::to_string(op.File);
  }
  what += " was refused (error " + std::to_string(op.Error) + "), yet ";
  switch (op.Action) {
    case PeerAction::OpenPath:
      return what + "no open that forbids it may have been held meanwhile";
    case PeerAction::Lock:
      return what + "no copy may have held that lock meanwhile";
    default:
      return what + "no other copy may have held its lock meanwhile";
  }
}

// Refusals against the holdings of their file (opens) or record (locks),
// both in order of their start: what may have been held at some moment of
// the request is what was held when it began, or began before it ended.
void FindNeedless(Judging& judging, const std::vector<Holding>& holdings,
                  std::vector<std::size_t> refusals) {
  const auto& ops = judging.History.Ops;
  const auto place = [](const SoakOp& op) {
    return Key(op.File, op.Action == PeerAction::OpenPath ? 0 : op.Record);
  };
  std::vector<const Holding*> byStart;
  for (const Holding& holding : holdings) byStart.push_back(&holding);
  std::sort(byStart.begin(), byStart.end(), [](const Holding* a, const Holding* b) {
    const std::int64_t ka = Key(a->File, a->Record);
    const std::int64_t kb = Key(b->File, b->Record);
    return ka != kb ? ka < kb : a->MayFrom < b->MayFrom;
  });
  std::sort(refusals.begin(), refusals.end(), [&](std::size_t a, std::size_t b) {
    const std::int64_t ka = place(ops[a]);
    const std::int64_t kb = place(ops[b]);
    return ka != kb ? ka < kb : ops[a].Start < ops[b].Start;
  });
  std::size_t next = 0;
  std::vector<const Holding*> held;
  std::int64_t current = -1;
  const auto keyOf = [](const Holding* h) { return Key(h->File, h->Record); };
  for (const std::size_t refusal : refusals) {
    const SoakOp& op = ops[refusal];
    const std::int64_t key = place(op);
    if (key != current) {
      held.clear();
      current = key;
      while (next < byStart.size() && keyOf(byStart[next]) < key) ++next;
    }
    while (next < byStart.size() && keyOf(byStart[next]) == key &&
           byStart[next]->MayFrom <= op.Start) {
      held.push_back(byStart[next++]);
    }
    std::erase_if(held, [&](const Holding* h) { return h->MayTo < op.Start; });
    bool caused =
        std::any_of(held.begin(), held.end(), [&](const Holding* h) { return GivesCause(*h, op); });
    for (std::size_t later = next;
         !caused && later < byStart.size() && keyOf(byStart[later]) == key &&
         byStart[later]->MayFrom <= op.End;
         ++later) {
      caused = GivesCause(*byStart[later], op);
    }
    if (!caused) Find(judging, ViolationKind::NeedlessRefusal, NeedlessWhat(op), {refusal});
  }
}

// An open, lock, read or write refused with no cause in the history. Not
// held against the file system: a refusal after the gate's whole wait (a
// step of another copy held the gate), or near answers that showed a
// server or link out of reach.
void JudgeRefusals(Judging& judging) {
  const auto& ops = judging.History.Ops;
  std::vector<TimeSpan> unavailable;
  for (const SoakOp& op : ops) {
    if (KindOf(op.Error, op.End) == AnswerKind::Unavailable) {
      unavailable.push_back({op.Start, op.End});
    }
  }
  const auto windows = MergedSpans(std::move(unavailable), WindowGapMicroseconds);
  std::vector<std::size_t> opens;
  std::vector<std::size_t> records;
  for (std::size_t at = 0; at < ops.size(); ++at) {
    const SoakOp& op = ops[at];
    if (KindOf(op.Error, op.End) != AnswerKind::Refused || judging.Explained[at] ||
        op.Action == PeerAction::Close || op.Action == PeerAction::Unlock ||
        op.Took >= GateWaitMilliseconds * 1000U ||
        NearAny(windows, op.Start, op.End, WindowGapMicroseconds)) {
      continue;
    }
    (op.Action == PeerAction::OpenPath ? opens : records).push_back(at);
  }
  FindNeedless(judging, judging.Opens, std::move(opens));
  FindNeedless(judging, judging.Locks, std::move(records));
}

}  // namespace

const char* ViolationId(ViolationKind kind) {
  switch (kind) {
    case ViolationKind::SharingOverlap:
      return "sharing-overlap";
    case ViolationKind::LockOverlap:
      return "lock-overlap";
    case ViolationKind::InsideLock:
      return "inside-lock";
    case ViolationKind::UnwrittenBytes:
      return "unwritten-bytes";
    case ViolationKind::DroppedHolding:
      return "dropped-holding";
    case ViolationKind::NeedlessRefusal:
      return "needless-refusal";
  }
  return "";
}

std::vector<Violation> JudgeHistory(const SoakHistory& history) {
  Judging judging{history, {}, {}, {}, std::vector<bool>(history.Ops.size(), false)};
  for (const auto& ops : OpsByCopy(history)) WalkCopy(judging, ops);
  JudgeOpens(judging);
  JudgeLocks(judging);
  JudgeAccessInsideLocks(judging);
  JudgeReads(judging);
  JudgeRefusals(judging);
  return std::move(judging.Found);
}

}  // namespace sharelock::check
