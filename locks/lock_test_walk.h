#pragma once

// Finding the locks of a file by asking the file system, without taking any:
// F_OFD_GETLK over ranges, where it reports the conflicting lock itself
// (local file systems, NFS), or reading record by record, where a lock test
// would lock the bytes at the server for a moment (SMB) and only a read that
// another open's exclusive lock refuses tells.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace sharelock::locks {

struct FoundLock {
  std::uint64_t Start = 0;
  std::optional<std::uint64_t> Last;  // nothing: to the end of any file
  bool Exclusive = false;
  bool operator==(const FoundLock&) const = default;
};

struct WalkResult {
  std::vector<FoundLock> Found;  // in byte order
  // The first byte not tested when the time ran out.
  std::optional<std::uint64_t> CutAt;
  bool operator==(const WalkResult&) const = default;
};

using WalkDeadline = std::chrono::steady_clock::time_point;

// Bytes First to Last; Last is LargestOffset for a lock to the end of any
// file.
struct ByteSpan {
  std::uint64_t First = 0;
  std::uint64_t Last = 0;
  bool operator==(const ByteSpan&) const = default;
};

inline constexpr std::uint64_t LargestOffset = std::numeric_limits<std::int64_t>::max();

// The bytes of `lock` (or of every byte, without one) that none of `known`
// covers, in order.
std::vector<ByteSpan> Uncovered(const std::vector<FoundLock>& known,
                                const std::optional<FoundLock>& lock = std::nullopt);

// Every byte from 0 to the largest offset. A lock that another lock of the
// same bytes covers is not seen (the test reports one conflict per range).
WalkResult WalkWithLockTest(int descriptor, WalkDeadline deadline);

// The same over the bytes that none of `known` covers (in any order): the
// locks that a picture of them gathered elsewhere left out.
WalkResult WalkOutside(int descriptor, const std::vector<FoundLock>& known, WalkDeadline deadline);

// The same over `spans` (in order) only.
WalkResult WalkOver(int descriptor, std::vector<ByteSpan> spans, WalkDeadline deadline);

// The lock a test of every byte reports (any one); nothing where the file
// has none.
std::optional<FoundLock> AnyLock(int descriptor);

// What WalkWithLockTest finds, where it takes at most `mostTests` tests
// and ends before `deadline`; nothing where the file has more locks than
// that finds (each test walks all of the file's locks).
std::optional<std::vector<FoundLock>> FewLocks(int descriptor, std::size_t mostTests,
                                               WalkDeadline deadline);

// One lock test for each part of the file that means something to the
// program (the records, each mark, the gate, the rest): the lock each
// reports, or nothing. On a local file system each costs only the file's
// own locks; over NFS each is a question to the server.
std::vector<std::optional<FoundLock>> ProbeProgramBytes(int descriptor);

// Records 1 to the end of the file and `recordsPast` more, read in large
// runs and a run that is refused halved down to its records. Finds only
// exclusive locks, one per refused record.
WalkResult WalkByReading(int descriptor, std::uint64_t fileSize, int recordsPast,
                         WalkDeadline deadline);

}  // namespace sharelock::locks
