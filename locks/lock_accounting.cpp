#include "locks/lock_accounting.h"

#include <algorithm>
#include <map>

namespace sharelock::locks {

namespace {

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
  if (question.OnlyProcess) {
    std::erase_if(account.Reading.Locks, [&](const KernelLock& lock) {
      return lock.Kind != "POSIX" || lock.Pid != *question.OnlyProcess;
    });
  }
  auto again = descriptors;
  const auto opensAfter = ReadDescriptorsAgain(again, question.OnDisk) ? OpensOf(again) : opens;
  account.Unaccounted = Unaccounted(account.Reading.Locks, opens, opensAfter);
  account.Seen = account.Reading.Locks;
  AddLocksOf(opens, account.Seen);
  AddLocksOf(opensAfter, account.Seen);
  if (!account.Reading.Exact && question.LockTests) {
    WalkResult walk = WalkOutside(question.Descriptor, AsFound(account.Seen), question.Deadline);
    account.LeftOut = std::move(walk.Found);
    account.LeftOutCut = walk.CutAt;
  }
  for (const auto& lock : account.Reading.InSeveralReads) {
    // Two opens cannot hold one exclusive lock, and a POSIX lock names its
    // process: an equal one is then the same.
    if (!question.Hidden || lock.Exclusive || lock.Kind == "POSIX" ||
        std::find(account.Unaccounted.begin(), account.Unaccounted.end(), lock) !=
            account.Unaccounted.end()) {
      continue;
    }
    account.Doubtful.push_back(lock);
  }
  return account;
}

TableAccount AccountForTable(const TableQuestion& question,
                             const std::vector<FoundDescriptor>& descriptors,
                             const std::vector<LocalOpen>& opens) {
  for (int reading = 1;; ++reading) {
    TableAccount account =
        AccountForReading(question, ReadKernelLocks(question.Table), descriptors, opens);
    const bool settled = account.LeftOut.empty() && !account.LeftOutCut && account.Doubtful.empty();
    if (settled || reading == TableReadingsAtMost) {
      return account;
    }
  }
}

}  // namespace sharelock::locks
