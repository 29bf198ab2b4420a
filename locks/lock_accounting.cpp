#include "locks/lock_accounting.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <set>

#include "locks/open_tests.h"

namespace sharelock::locks {

namespace {

// Lock tests spent at most on checking one reading: each test walks all of
// the file's locks, so that at 10,000 a test of every gap between them took
// 1.3 s, against 0.1 s for lslocks' whole listing. 25 ms tests every gap of
// a file with 1,000 locks.
constexpr std::chrono::milliseconds TimeForChecks{25};

WalkDeadline ChecksDeadline(const TableQuestion& question) {
  return std::min(question.Deadline, std::chrono::steady_clock::now() + TimeForChecks);
}

std::map<KernelLock, int> Counts(const std::vector<LocalOpen>& opens) {
  std::map<KernelLock, int> counts;
  for (const auto& open : opens) {
    for (const auto& lock : open.Locks) ++counts[lock];
  }
  return counts;
}

std::vector<FoundLock> AsFound(const std::vector<KernelLock>& locks) {
  std::vector<FoundLock> found;
  for (const auto& lock : locks) found.push_back({lock.Start, lock.Last, lock.Exclusive});
  return found;
}

void AddLocksOf(const std::vector<LocalOpen>& opens, std::vector<KernelLock>& locks) {
  for (const auto& open : opens) locks.insert(locks.end(), open.Locks.begin(), open.Locks.end());
}

int CountIn(const std::map<KernelLock, int>& counts, const KernelLock& lock) {
  const auto found = counts.find(lock);
  return found == counts.end() ? 0 : found->second;
}

// Whether an open other than the one found holding `lock` holds it too: a
// lock test through that open of the lock's bytes that no other lock seen
// covers, where an equal lock of another open would be. Nothing where it
// cannot tell (every byte covered, the open not to be borrowed).
std::optional<bool> AnotherOpenHolds(const KernelLock& lock, const std::vector<KernelLock>& seen,
                                     const std::vector<FoundDescriptor>& before,
                                     const std::vector<FoundDescriptor>& after,
                                     const StatIdentity& file) {
  std::vector<FoundLock> others;
  for (const auto& other : seen) {
    if (other != lock) others.push_back({other.Start, other.Last, other.Exclusive});
  }
  const auto spans = Uncovered(others, FoundLock{lock.Start, lock.Last, lock.Exclusive});
  if (spans.empty()) return std::nullopt;
  for (const auto* descriptors : {&before, &after}) {
    for (const auto& descriptor : *descriptors) {
      if (std::find(descriptor.Locks.begin(), descriptor.Locks.end(), lock) ==
          descriptor.Locks.end())
        continue;
      if (const auto alone = AloneOnSpans(descriptor.Pid, descriptor.Number, file, spans)) {
        return !*alone;
      }
    }
  }
  return std::nullopt;
}

// Which of the table's locks that no found open holds are this file's: a
// walk of lock tests over the bytes that no found open locks finds them.
// One on whose bytes the walk finds nothing at all is another file's of the
// same name, and is left out of the reading; one beside another lock, or
// on bytes not tested, cannot be told apart.
void SetApartOtherFilesLocks(const TableQuestion& question, const std::vector<LocalOpen>& before,
                             const std::vector<LocalOpen>& after, TableAccount& account) {
  if (account.Unaccounted.empty()) return;
  std::vector<KernelLock> found;
  AddLocksOf(before, found);
  AddLocksOf(after, found);
  const auto foundBytes = AsFound(found);
  const WalkResult walk = WalkOutside(question.Descriptor, foundBytes, ChecksDeadline(question));
  std::vector<KernelLock> others;
  for (const auto& lock : account.Unaccounted) {
    const FoundLock asFound{lock.Start, lock.Last, lock.Exclusive};
    if (std::find(walk.Found.begin(), walk.Found.end(), asFound) != walk.Found.end()) continue;
    const std::uint64_t last = lock.Last.value_or(LargestOffset);
    const bool overlapped = std::any_of(walk.Found.begin(), walk.Found.end(), [&](const auto& on) {
      return on.Start <= last && on.Last.value_or(LargestOffset) >= lock.Start;
    });
    const bool untested =
        Uncovered(foundBytes, asFound).empty() || (walk.CutAt && last >= *walk.CutAt);
    (overlapped || untested ? account.MaybeAnotherFiles : others).push_back(lock);
  }
  const auto isOther = [&](const KernelLock& lock) {
    return std::find(others.begin(), others.end(), lock) != others.end();
  };
  std::erase_if(account.Unaccounted, isOther);
  std::erase_if(account.Reading.Locks, isOther);
  std::erase_if(account.Reading.InSeveralReads, isOther);
}

}  // namespace

std::vector<KernelLock> Unaccounted(const std::vector<KernelLock>& table,
                                    const std::vector<LocalOpen>& before,
                                    const std::vector<LocalOpen>& after) {
  std::map<KernelLock, int> inTable;
  for (const auto& lock : table) ++inTable[lock];
  const auto countedBefore = Counts(before);
  const auto countedAfter = Counts(after);
  std::vector<KernelLock> unaccounted;
  for (const auto& [lock, count] : inTable) {
    if (count > std::max(CountIn(countedBefore, lock), CountIn(countedAfter, lock))) {
      unaccounted.push_back(lock);
    }
  }
  return unaccounted;
}

TableAccount AccountForReading(const TableQuestion& question, TableReading reading,
                               const std::vector<FoundDescriptor>& descriptors,
                               const std::vector<LocalOpen>& opens) {
  TableAccount account;
  account.Reading = std::move(reading);
  // The reading's locks of everyone but the one process asked about: not
  // listed, but not left out either.
  std::vector<KernelLock> othersShown;
  if (question.OnlyProcess) {
    const auto others = [&](const KernelLock& lock) {
      return lock.Kind != "POSIX" || lock.Pid != *question.OnlyProcess;
    };
    std::copy_if(account.Reading.Locks.begin(), account.Reading.Locks.end(),
                 std::back_inserter(othersShown), others);
    std::erase_if(account.Reading.Locks, others);
  }
  auto again = descriptors;
  const bool readAgain = ReadDescriptorsAgain(again, question.OnDisk);
  const auto opensAfter = readAgain ? OpensOf(again) : opens;
  if (!readAgain) again.clear();
  account.Unaccounted = Unaccounted(account.Reading.Locks, opens, opensAfter);
  if (question.NameShared && question.LockTests) {
    SetApartOtherFilesLocks(question, opens, opensAfter, account);
  }
  account.Seen = account.Reading.Locks;
  AddLocksOf(opens, account.Seen);
  AddLocksOf(opensAfter, account.Seen);
  if (!account.Reading.Complete && question.LockTests) {
    auto shown = account.Seen;
    shown.insert(shown.end(), othersShown.begin(), othersShown.end());
    WalkResult walk = WalkOutside(question.Descriptor, AsFound(shown), ChecksDeadline(question));
    account.LeftOut = std::move(walk.Found);
    account.LeftOutCut = walk.CutAt;
  }
  if (question.Hidden && !account.Reading.Exact) {
    const auto before = Counts(opens);
    const auto after = Counts(opensAfter);
    std::set<KernelLock> shared;
    for (const auto& counts : {before, after}) {
      for (const auto& [lock, count] : counts) {
        // Two opens cannot hold one exclusive lock, and a POSIX lock names
        // its process: an equal one is then the same.
        if (!lock.Exclusive && lock.Kind != "POSIX") shared.insert(lock);
      }
    }
    const auto& several = account.Reading.InSeveralReads;
    for (const auto& lock : shared) {
      if (std::find(account.Unaccounted.begin(), account.Unaccounted.end(), lock) !=
          account.Unaccounted.end()) {
        continue;  // the hidden one's is listed
      }
      std::optional<bool> another;
      if (question.Borrow && std::max(CountIn(before, lock), CountIn(after, lock)) == 1) {
        another = AnotherOpenHolds(lock, account.Seen, descriptors, again, question.OnDisk);
      }
      // Where no test tells, the doubt is the lock that several reads showed.
      if (another.value_or(std::find(several.begin(), several.end(), lock) != several.end())) {
        account.Doubtful.push_back(lock);
      }
    }
  }
  return account;
}

TableAccount AccountForTable(const TableQuestion& question,
                             const std::vector<FoundDescriptor>& descriptors,
                             const std::vector<LocalOpen>& opens) {
  for (int reading = 1;; ++reading) {
    TableAccount account =
        AccountForReading(question, ReadKernelLocks(question.Table), descriptors, opens);
    account.Readings = reading;
    const bool settled = account.LeftOut.empty() && account.Doubtful.empty();
    // A walk that ran out of time would run out again.
    if (settled || account.LeftOutCut || reading == TableReadingsAtMost) {
      return account;
    }
  }
}

}  // namespace sharelock::locks
