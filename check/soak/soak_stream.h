#pragma once

// One copy's random stream of work: opens in all twelve modes, reads,
// writes, locks, unlocks and closes, with short pauses between them. The
// same seed gives the same stream for the same answers.

#include <cstdint>
#include <random>
#include <vector>

#include "check/soak/soak_history.h"

namespace sharelock::check {

inline constexpr int SoakRecords = 4;  // few, so that the copies meet often
inline constexpr int LongestPauseMilliseconds = 20;

struct CopyStream {
  std::mt19937_64 Random;
  bool Open = false;
  files::OpenMode Mode{};
  int File = 0;
  std::vector<int> Locks;
  std::int64_t NextSequence = 1;
};

CopyStream NewStream(std::uint64_t seed, int copy);

// The next request to make (its Start and End not yet known); a close when
// `closing` and the copy holds an open.
SoakOp NextOperation(CopyStream& stream, int copy, int files, bool closing);

// What the copy now holds, after the answer.
void Answered(CopyStream& stream, const SoakOp& op);

int PauseMilliseconds(CopyStream& stream);

}  // namespace sharelock::check
