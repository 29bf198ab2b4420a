/*
 * Finds locks by asking about byte ranges and narrowing down from the answers. WalkSpans is the
 * core of the lock-test walks: it works through a stack of spans, each conflict splitting its span
 * around the lock found, until the stack is empty, the deadline passes or the tests are used up.
 * WalkByReading keeps the same kind of stack, but in record numbers, and halves a refused run
 * instead, since a refused read does not tell where the lock lies. Both keep the lowest span at
 * the back, which makes CutAt the first byte not tested.
 */
#include "locks/lock_test_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <tuple>

#include "platform/files/data_file.h"
#include "platform/files/reserved_bytes.h"

using namespace sharelock::files;

namespace sharelock::locks {

namespace {

// Offsets are cast to off_t throughout; with a narrower type LargestOffset would not fit and the
// spans would come out wrong.
static_assert(LargestOffset == static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()));
// Limits the buffer of one read; a run of 1300 records at 50 bytes each makes the 65000.
constexpr std::uint64_t RecordsPerRead = 1300;  // 65000 bytes

bool TimeIsUp(WalkDeadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// The conflicting lock over [first, last], or nothing; a test the system
// refuses finds nothing.
std::optional<FoundLock> TestRange(int descriptor, std::uint64_t first, std::uint64_t last) {
  // The zeroed structure matters: the F_OFD commands demand that l_pid is 0 and otherwise fail
  // with EINVAL.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(first);
  // Length 0 means to the end of any file. It is needed for LargestOffset, as the length of 0 to
  // LargestOffset would be one more than off_t holds. Bytes 10 to 19 give 19 - 10 + 1 = 10.
  request.l_len = last == LargestOffset ? 0 : static_cast<off_t>(last - first + 1);
  int result;
  do {
    result = fcntl(descriptor, F_OFD_GETLK, &request);
  } while (result == -1 && errno == EINTR);
  // The kernel answers in the request itself: F_UNLCK for no conflict, otherwise the conflicting
  // lock with its own bounds, which may reach outside the range asked about.
  if (result != 0 || request.l_type == F_UNLCK) return std::nullopt;
  FoundLock found;
  found.Start = static_cast<std::uint64_t>(request.l_start);
  if (request.l_len > 0) found.Last = found.Start + static_cast<std::uint64_t>(request.l_len) - 1;
  found.Exclusive = request.l_type == F_WRLCK;
  return found;
}

// Whether a read of [first, last] is refused by another open's lock.
bool ReadRefused(int descriptor, std::uint64_t first, std::uint64_t last, std::string& buffer) {
  buffer.resize(last - first + 1);
  ssize_t got;
  do {
    got = pread(descriptor, buffer.data(), buffer.size(), static_cast<off_t>(first));
  } while (got < 0 && errno == EINTR);
  // Only EACCES counts as a lock; after another error the range passes for readable.
  return got < 0 && errno == EACCES;
}

// Each conflict found splits the rest of its span in two, the lower half
// tested first, so that what a cut leaves out is a tail of the file.
// `pending` is tested from its back.
WalkResult WalkSpans(int descriptor, std::vector<ByteSpan> pending, WalkDeadline deadline,
                     std::size_t mostTests = std::numeric_limits<std::size_t>::max()) {
  WalkResult result;
  for (std::size_t tests = 0; !pending.empty(); ++tests) {
    const ByteSpan span = pending.back();
    // Checked before the span is popped, so that the span about to be tested gives the cut.
    if (tests == mostTests || TimeIsUp(deadline)) {
      result.CutAt = span.First;
      break;
    }
    pending.pop_back();
    const auto found = TestRange(descriptor, span.First, span.Last);
    if (!found) continue;
    result.Found.push_back(*found);
    // The lock is clipped to the span, and only what lies beside it is tested again. With span 0
    // to 99 and a lock on 20 to 29, 30 to 99 is pushed first and 0 to 19 last, so the lower part
    // comes next. Bytes under the lock are not asked about again, which makes the walk end.
    const std::uint64_t first = std::max(found->Start, span.First);
    const std::uint64_t last = std::min(found->Last.value_or(LargestOffset), span.Last);
    if (last < span.Last) pending.push_back({last + 1, span.Last});
    if (first > span.First) pending.push_back({span.First, first - 1});
  }
  // A lock that reaches over two spans is found in each.
  const auto order = [](const FoundLock& a, const FoundLock& b) {
    return std::tuple(a.Start, a.Last.value_or(LargestOffset), a.Exclusive) <
           std::tuple(b.Start, b.Last.value_or(LargestOffset), b.Exclusive);
  };
  // std::unique drops equal neighbours only, so the sort has to come first.
  std::sort(result.Found.begin(), result.Found.end(), order);
  result.Found.erase(std::unique(result.Found.begin(), result.Found.end()), result.Found.end());
  return result;
}

}  // namespace

WalkResult WalkWithLockTest(int descriptor, WalkDeadline deadline) {
  return WalkSpans(descriptor, {{0, LargestOffset}}, deadline);
}

// Sweeps the known locks by their first byte and collects the gaps between them. Known locks on 5
// to 9 and 20 to 29, without a `lock`, leave 0 to 4, 10 to 19 and 30 to LargestOffset.
std::vector<ByteSpan> Uncovered(const std::vector<FoundLock>& known,
                                const std::optional<FoundLock>& lock) {
  const std::uint64_t first = lock ? lock->Start : 0;
  const std::uint64_t last = lock ? lock->Last.value_or(LargestOffset) : LargestOffset;
  std::vector<ByteSpan> covered;
  for (const auto& other : known) {
    covered.push_back({other.Start, other.Last.value_or(LargestOffset)});
  }
  std::sort(covered.begin(), covered.end(),
            [](const ByteSpan& a, const ByteSpan& b) { return a.First < b.First; });
  std::vector<ByteSpan> gaps;
  std::uint64_t from = first;  // the first byte not yet covered
  for (const auto& span : covered) {
    // A span that lies wholly before `from`, such as one nested in a longer one, would otherwise
    // move `from` back.
    if (span.Last < from) continue;
    if (span.First > last) break;
    if (span.First > from) gaps.push_back({from, span.First - 1});
    // Covered up to the end: returning here keeps the gap after the loop from being added with its
    // first byte behind its last.
    if (span.Last >= last) return gaps;
    from = span.Last + 1;
  }
  gaps.push_back({from, last});
  return gaps;
}

WalkResult WalkOutside(int descriptor, const std::vector<FoundLock>& known, WalkDeadline deadline) {
  return WalkOver(descriptor, Uncovered(known), deadline);
}

WalkResult WalkOver(int descriptor, std::vector<ByteSpan> spans, WalkDeadline deadline) {
  // WalkSpans takes from the back, so the ascending spans are turned round to have the lowest
  // tested first.
  std::reverse(spans.begin(), spans.end());
  return WalkSpans(descriptor, std::move(spans), deadline);
}

std::optional<FoundLock> AnyLock(int descriptor) { return TestRange(descriptor, 0, LargestOffset); }

std::optional<std::vector<FoundLock>> FewLocks(int descriptor, std::size_t mostTests,
                                               WalkDeadline deadline) {
  WalkResult walk = WalkSpans(descriptor, {{0, LargestOffset}}, deadline, mostTests);
  // A walk cut by either limit is dropped whole, so a caller does not take a partial list for a
  // full one.
  if (walk.CutAt) return std::nullopt;
  return std::move(walk.Found);
}

std::vector<std::optional<FoundLock>> ProbeProgramBytes(int descriptor) {
  // The order of the entries is fixed: the record space, the marks in byte order, the gate, then
  // all bytes after it. A lock reported for one part may reach into others and then appears more
  // than once.
  std::vector<std::optional<FoundLock>> found{TestRange(descriptor, 0, RecordSpaceEnd - 1)};
  for (std::uint64_t mark = HasReadMarker; mark <= DeniesWriteMarker; ++mark) {
    found.push_back(TestRange(descriptor, mark, mark));
  }
  found.push_back(TestRange(descriptor, GateByte, GateByte));
  found.push_back(TestRange(descriptor, GateByte + 1, LargestOffset));
  return found;
}

WalkResult WalkByReading(int descriptor, std::uint64_t fileSize, int recordsPast,
                         WalkDeadline deadline) {
  WalkResult result;
  const std::uint64_t records = RecordsTouched(fileSize) + static_cast<std::uint64_t>(recordsPast);
  std::string buffer;
  std::vector<ByteSpan> pending;  // in records, from 0
  // Built from the top down so that the lowest run ends up at the back: 3000 records give 1700 to
  // 2999, 400 to 1699 and 0 to 399.
  for (std::uint64_t first = records; first > 0;) {
    const std::uint64_t runFirst = first > RecordsPerRead ? first - RecordsPerRead : 0;
    pending.push_back({runFirst, first - 1});
    first = runFirst;
  }
  while (!pending.empty()) {
    const ByteSpan span = pending.back();
    if (TimeIsUp(deadline)) {
      // Spans count records from 0 while RecordStart and RecordLast count from 1, hence the + 1
      // here and below.
      result.CutAt = RecordStart(span.First + 1);
      break;
    }
    pending.pop_back();
    if (!ReadRefused(descriptor, RecordStart(span.First + 1), RecordLast(span.Last + 1), buffer)) {
      continue;
    }
    if (span.First == span.Last) {
      // Only the record's bounds are known; the lock behind the refusal may cover more or less
      // than these bytes.
      result.Found.push_back({RecordStart(span.First + 1), RecordLast(span.First + 1), true});
      continue;
    }
    // Records 0 to 9 are split into 0 to 4 and 5 to 9. The lower half is pushed last and read
    // first, which keeps Found in byte order without a sort.
    const std::uint64_t middle = span.First + (span.Last - span.First) / 2;
    pending.push_back({middle + 1, span.Last});
    pending.push_back({span.First, middle});
  }
  return result;
}

}  // namespace sharelock::locks
