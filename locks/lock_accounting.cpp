#include "locks/lock_accounting.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>

namespace {

using LockKey = std::tuple<std::string, bool, long, std::uint64_t, std::uint64_t>;

LockKey KeyOf(const KernelLock& lock) {
  return {lock.Kind, lock.Exclusive, lock.Pid, lock.Start,
          lock.Last.value_or(std::numeric_limits<std::uint64_t>::max())};
}

}  // namespace

std::vector<KernelLock> Unaccounted(const std::vector<KernelLock>& before,
                                    const std::vector<KernelLock>& after,
                                    const std::vector<LocalOpen>& opens) {
  std::map<LockKey, int> inAfter;
  for (const auto& lock : after) ++inAfter[KeyOf(lock)];
  std::map<LockKey, int> accounted;
  for (const auto& open : opens) {
    for (const auto& lock : open.Locks) ++accounted[KeyOf(lock)];
  }
  std::vector<KernelLock> unaccounted;
  for (const auto& lock : before) {
    const LockKey key = KeyOf(lock);
    if (--inAfter[key] < 0) continue;
    if (--accounted[key] >= 0) continue;
    unaccounted.push_back(lock);
  }
  return unaccounted;
}
