/*
 * Drives one copy's random work as a small state machine. NextOperation draws the next request
 * from the stream's generator and from what the copy holds, and Answered then folds the answer
 * back into that state. The two must alternate, one answer for each request, because the next
 * choice depends on whether a file is open, in which mode and with which locks.
 */
#include "check/soak/soak_stream.h"

#include <algorithm>

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

int Between(CopyStream& stream, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(stream.Random);
}

bool Reads(FileAccess access) { return access != FileAccess::Write; }
bool Writes(FileAccess access) { return access != FileAccess::Read; }

}  // namespace

CopyStream NewStream(std::uint64_t seed, int copy) {
  CopyStream stream;
  // Both halves of the seed and the copy number go in, so copies sharing a seed still draw
  // different streams.
  std::seed_seq mixed{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(copy)};
  stream.Random.seed(mixed);
  return stream;
}

SoakOp NextOperation(CopyStream& stream, int copy, int files, bool closing) {
  SoakOp op;
  op.Copy = copy;
  if (!stream.Open) {
    op.Action = PeerAction::OpenPath;
    op.File = Between(stream, 1, files);
    op.Mode = AllOpenModes()[static_cast<std::size_t>(Between(stream, 0, 11))];
    return op;
  }
  op.File = stream.File;
  op.Record = Between(stream, 1, SoakRecords);
  const bool locked =
      std::find(stream.Locks.begin(), stream.Locks.end(), op.Record) != stream.Locks.end();
  // Closing skips the draw and forces a close. Otherwise 92 to 99 closes, 76 to 91 locks or
  // unlocks, 40 to 75 writes and 0 to 39 reads, but an open that allows only one of reading and
  // writing does that one for the whole of 0 to 75.
  const int roll = closing ? 100 : Between(stream, 0, 99);
  if (roll >= 92) {
    op.Action = PeerAction::Close;
    op.Record = 0;
  } else if (roll >= 76) {
    op.Action = locked ? PeerAction::Unlock : PeerAction::Lock;
  } else if (roll >= 40 && Writes(stream.Mode.Access)) {
    op.Action = PeerAction::Write;
  } else {
    op.Action = Reads(stream.Mode.Access) ? PeerAction::Read : PeerAction::Write;
  }
  // The number is used up even if the write fails, so no two writes of a copy share one.
  if (op.Action == PeerAction::Write) op.Sequence = stream.NextSequence++;
  return op;
}

void Answered(CopyStream& stream, const SoakOp& op) {
  const AnswerKind kind = KindOf(op.Error, op.End);
  if (kind == AnswerKind::Lost || op.Action == PeerAction::Close) {
    stream.Open = false;
    stream.Locks.clear();
    return;
  }
  if (kind != AnswerKind::Done) {
    // An unlock that failed still drops the record, so the next roll in that range on it asks for
    // a lock.
    if (op.Action == PeerAction::Unlock) std::erase(stream.Locks, op.Record);
    return;
  }
  switch (op.Action) {
    case PeerAction::OpenPath:
      stream.Open = true;
      stream.Mode = op.Mode;
      stream.File = op.File;
      break;
    case PeerAction::Lock:
      stream.Locks.push_back(op.Record);
      break;
    case PeerAction::Unlock:
      std::erase(stream.Locks, op.Record);
      break;
    default:
      break;
  }
}

int PauseMilliseconds(CopyStream& stream) { return Between(stream, 0, LongestPauseMilliseconds); }

}  // namespace sharelock::check
