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

}  // namespace sharelock::locks
