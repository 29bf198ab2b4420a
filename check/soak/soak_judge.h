#pragma once

// Judges a soak's history against the rules copies are kept apart by,
// allowing for every order the operations in flight at the same time could
// have taken effect in. What it finds is certain: each violation comes with
// the operations that prove it.
//
// A holding (an open, a record lock) is certain from the answer that
// granted it to the request that gave it up, and possible from its request
// to that answer. A copy that went without an answer (killed, its machine
// gone) held everything for certain while it lived, and on an NFSv4 mount
// for the lease after it fell silent; after that what it held is the file
// system's, neither proof of an overlap nor a cause it may be
// sure of, until the checker saw the copy's process end. A refusal is a
// fault when nothing possibly held gave cause for it. The cost is O(n log n)
// in the history's operations, with a factor of the copies in flight at
// once.

#include <cstddef>
#include <string>
#include <vector>

#include "check/soak/soak_history.h"

namespace sharelock::check {

enum class ViolationKind {
  SharingOverlap,   // two opens at once that the sharing rule forbids
  LockOverlap,      // two copies holding one record's lock at once
  InsideLock,       // a read or write granted inside another copy's lock
  UnwrittenBytes,   // a read returned bytes no acknowledged or in-flight write put there
  DroppedHolding,   // a copy's answer shows it no longer holds what it was told it holds
  NeedlessRefusal,  // an open, lock, read or write refused that nothing held forbade
};

inline constexpr int ViolationKinds = 6;

// "sharing-overlap", ...: stable, for machines.
const char* ViolationId(ViolationKind kind);

struct Violation {
  ViolationKind Kind;
  std::string What;              // one sentence
  std::vector<std::size_t> Ops;  // indices into the history's operations, the proof
};

std::vector<Violation> JudgeHistory(const SoakHistory& history);

}  // namespace sharelock::check
