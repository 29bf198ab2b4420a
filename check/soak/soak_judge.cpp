#include "check/soak/soak_judge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "check/report/timings.h"
#include "platform/files/error_numbers.h"
#include "platform/files/gate.h"

namespace sharelock::check {

namespace {

constexpr std::int64_t Forever = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t NoOp = static_cast<std::size_t>(-1);

// An open (Record 0) or a record lock, certain from From to To.
struct Holding {
  int Copy = 0;
  int File = 0;
  int Record = 0;
  OpenMode Mode{};
  std::int64_t From = 0;
  std::int64_t To = Forever;
  std::size_t Granted = NoOp;
  std::size_t Ended = NoOp;
};

struct Judging {
  const SoakHistory& History;
  std::vector<Violation> Found;
  std::vector<Holding> Opens;
  std::vector<Holding> Locks;
};

std::string CopyName(int copy) { return "copy " + std::to_string(copy); }

void Find(Judging& judging, ViolationKind kind, std::string what, std::vector<std::size_t> ops) {
  std::sort(ops.begin(), ops.end());
  ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
  ops.erase(std::remove(ops.begin(), ops.end(), NoOp), ops.end());
  judging.Found.push_back({kind, std::move(what), std::move(ops)});
}

// What one copy held, walked through its own operations in order (a copy
// makes one request at a time).
struct CopyState {
  bool Open = false;
  Holding OpenHeld;
  std::vector<Holding> LocksHeld;
};

void EndLock(Judging& judging, CopyState& state, std::size_t at, std::int64_t when, int record) {
  for (auto lock = state.LocksHeld.begin(); lock != state.LocksHeld.end(); ++lock) {
    if (lock->Record != record) continue;
    lock->To = when;
    lock->Ended = at;
    judging.Locks.push_back(*lock);
    state.LocksHeld.erase(lock);
    return;
  }
}

void EndAll(Judging& judging, CopyState& state, std::size_t at, std::int64_t when) {
  while (!state.LocksHeld.empty()) EndLock(judging, state, at, when, state.LocksHeld[0].Record);
  if (state.Open) {
    state.OpenHeld.To = when;
    state.OpenHeld.Ended = at;
    judging.Opens.push_back(state.OpenHeld);
  }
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
    return;
  }
  const Holding* lock = LockOf(state, op.Record);
  if (lock == nullptr || op.Error != PermissionDenied) return;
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

void WalkCopy(Judging& judging, const std::vector<std::size_t>& ops) {
  CopyState state;
  for (const std::size_t at : ops) {
    const SoakOp& op = judging.History.Ops[at];
    const AnswerKind kind = KindOf(op.Error, op.End);
    if (kind == AnswerKind::Lost) {
      // A copy killed here when it gave no answer in time held the rest
      // until it was killed; one gone otherwise, from its request on.
      if (op.Action == PeerAction::Close) EndAll(judging, state, at, op.Start);
      if (op.Action == PeerAction::Unlock) EndLock(judging, state, at, op.Start, op.Record);
      EndAll(judging, state, at, op.End == NeverAnswered ? op.Start : op.End);
      continue;
    }
    if (kind == AnswerKind::Refused) CheckOwnAnswer(judging, state, at);
    switch (op.Action) {
      case PeerAction::OpenPath:
        if (kind == AnswerKind::Done) {
          state.Open = true;
          state.OpenHeld = {op.Copy, op.File, 0, op.Mode, op.End, Forever, at, NoOp};
        }
        break;
      case PeerAction::Close:
        EndAll(judging, state, at, op.Start);
        break;
      case PeerAction::Lock:
        if (kind == AnswerKind::Done && state.Open && LockOf(state, op.Record) == nullptr) {
          state.LocksHeld.push_back(
              {op.Copy, op.File, op.Record, state.OpenHeld.Mode, op.End, Forever, at, NoOp});
        }
        break;
      case PeerAction::Unlock:
        EndLock(judging, state, at, op.Start, op.Record);
        break;
      default:
        break;
    }
  }
  EndAll(judging, state, NoOp, Forever);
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
      if (lock->Copy == access.Copy || lock->To < access.End) continue;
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
  }
  return "";
}

std::vector<Violation> JudgeHistory(const SoakHistory& history) {
  Judging judging{history, {}, {}, {}};
  for (const auto& ops : OpsByCopy(history)) WalkCopy(judging, ops);
  JudgeOpens(judging);
  JudgeLocks(judging);
  JudgeAccessInsideLocks(judging);
  JudgeReads(judging);
  return std::move(judging.Found);
}

}  // namespace sharelock::check
