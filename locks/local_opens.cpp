#include "locks/local_opens.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "locks/open_tests.h"

namespace sharelock::locks {

namespace {

constexpr int KcmpFile = 0;  // KCMP_FILE of <linux/kcmp.h>

constexpr std::size_t SearchThreads = 4;

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool ParseNumber(std::string_view text, long& number) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && stop == text.data() + text.size() && !text.empty();
}

// The numbered entries of an open directory, in order.
std::vector<long> NumberedEntries(DIR* directory) {
  std::vector<long> numbers;
  while (const dirent* entry = readdir(directory)) {
    long number = 0;
    if (ParseNumber(entry->d_name, number)) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string ProcPath(long pid, const char* what) {
  return "/proc/" + std::to_string(pid) + "/" + what;
}

// The program's base name and its arguments, joined by blanks.
std::string CommandOf(long pid) {
  std::string arguments = ProcFileText(ProcPath(pid, "cmdline"));
  while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
  if (arguments.empty()) {
    std::string name = ProcFileText(ProcPath(pid, "comm"));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name.empty() ? name : "[" + name + "]";
  }
  const std::size_t programEnd = std::min(arguments.find('\0'), arguments.size());
  const std::size_t slash = arguments.rfind('/', programEnd);
  if (slash != std::string::npos) arguments.erase(0, slash + 1);
  std::replace(arguments.begin(), arguments.end(), '\0', ' ');
  return arguments;
}

std::string UserOf(long pid) {
  const std::string status = ProcFileText(ProcPath(pid, "status"));
  const std::size_t line = status.find("\nUid:");
  if (line == std::string::npos) return {};
  std::size_t at = line + 5;
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  std::size_t end = at;
  while (end < status.size() && status[end] >= '0' && status[end] <= '9') ++end;
  const std::string number = status.substr(at, end - at);
  long uid = 0;
  if (!ParseNumber(number, uid)) return {};
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return number;
}

// Whether the descriptor `name` of the folder leads to the file. The
// file's cached attributes serve: on a network mount nothing is asked of
// the server.
bool LeadsToFile(int folder, const char* name, const StatIdentity& file) {
  struct statx status {};
  if (statx(folder, name, AT_STATX_DONT_SYNC, STATX_INO, &status) != 0) return false;
  return makedev(status.stx_dev_major, status.stx_dev_minor) == file.Device &&
         status.stx_ino == file.Inode;
}

bool ReadLocks(FoundDescriptor& descriptor, std::string& text) {
  if (!ReadProcFile("/proc/" + std::to_string(descriptor.Pid) + "/fdinfo/" +
                        std::to_string(descriptor.Number),
                    text)) {
    return false;
  }
  descriptor.Locks = HeldLocks(text);
  return true;
}

// The descriptors of one process that lead to the file, into `found`;
// false when this user may not look at them.
bool SearchProcess(long pid, const StatIdentity& file, std::string& text,
                   std::vector<FoundDescriptor>& found) {
  const std::string folder = ProcPath(pid, "fd");
  const int descriptors = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptors < 0) return errno != EACCES && errno != EPERM;  // else gone
  const Directory listing(fdopendir(descriptors));
  if (!listing) {
    close(descriptors);
    return true;
  }
  for (const long number : NumberedEntries(listing.get())) {
    if (!LeadsToFile(descriptors, std::to_string(number).c_str(), file)) continue;
    FoundDescriptor descriptor{pid, number, {}};
    if (ReadLocks(descriptor, text)) found.push_back(std::move(descriptor));
  }
  return true;
}

// -1 where the kernel cannot tell (a process gone, no kcmp); else 0 for
// the same open, 1 and 2 for an order of opens that holds for this boot.
long CompareOpens(const FoundDescriptor& a, const FoundDescriptor& b) {
  return syscall(SYS_kcmp, static_cast<pid_t>(a.Pid), static_cast<pid_t>(b.Pid), KcmpFile,
                 static_cast<unsigned long>(a.Number), static_cast<unsigned long>(b.Number));
}

// A merge sort that stays within its bounds whatever `less` answers: the
// kernel's answers change while the sort runs where a descriptor closes
// and its number is opened again.
template <typename Item, typename Less>
void SortWithChangingAnswers(std::vector<Item>& items, Less less) {
  std::vector<Item> merged(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t low = 0; low < items.size(); low += 2 * width) {
      const std::size_t middle = std::min(low + width, items.size());
      const std::size_t high = std::min(low + 2 * width, items.size());
      const auto at = [&](std::size_t index) {
        return items.begin() + static_cast<std::ptrdiff_t>(index);
      };
      std::merge(at(low), at(middle), at(middle), at(high),
                 merged.begin() + static_cast<std::ptrdiff_t>(low), less);
    }
    items.swap(merged);
  }
}

// The descriptors in runs of one open each. Sorted by the kernel's order of
// opens, so that a file open in many processes costs n log n comparisons;
// where the kernel cannot compare, each descriptor is an open of its own.
std::vector<std::vector<const FoundDescriptor*>> ByOpen(
    const std::vector<FoundDescriptor>& descriptors) {
  std::vector<const FoundDescriptor*> order;
  for (const auto& descriptor : descriptors) order.push_back(&descriptor);
  SortWithChangingAnswers(order,
                          [](const auto* a, const auto* b) { return CompareOpens(*a, *b) == 1; });
  std::vector<std::vector<const FoundDescriptor*>> opens;
  for (const auto* descriptor : order) {
    if (opens.empty() || CompareOpens(*opens.back().front(), *descriptor) != 0)
      opens.emplace_back();
    opens.back().push_back(descriptor);
  }
  return opens;
}

// The locks of one open, from its descriptors: the open's own from one
// descriptor's reading, so that a change between two readings cannot count
// one lock twice; every descriptor's POSIX locks (a process's, shown where
// it took them).
std::vector<KernelLock> LocksOfRun(const std::vector<const FoundDescriptor*>& run) {
  std::vector<KernelLock> locks;
  for (const auto& lock : run.front()->Locks) {
    if (lock.Kind != "POSIX") locks.push_back(lock);
  }
  for (const auto* descriptor : run) {
    for (const auto& lock : descriptor->Locks) {
      if (lock.Kind == "POSIX") locks.push_back(lock);
    }
  }
  std::sort(locks.begin(), locks.end());
  locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
  return locks;
}

// Whether the opens of `descriptors` hold every lock of `end`, each alone on
// the bytes of its shared locks.
bool EndReached(const std::vector<FoundDescriptor>& descriptors, const SearchEnd& end,
                const StatIdentity& file) {
  std::set<std::tuple<std::uint64_t, std::optional<std::uint64_t>, bool>> held;
  std::vector<std::pair<const FoundDescriptor*, std::vector<KernelLock>>> shared;
  for (const auto& run : ByOpen(descriptors)) {
    std::vector<KernelLock> sharedLocks;
    for (const auto& lock : LocksOfRun(run)) {
      held.emplace(lock.Start, lock.Last, lock.Exclusive);
      if (!lock.Exclusive) sharedLocks.push_back(lock);
    }
    if (!sharedLocks.empty()) shared.emplace_back(run.front(), std::move(sharedLocks));
  }
  const bool allHeld = std::all_of(end.Locks.begin(), end.Locks.end(), [&](const FoundLock& lock) {
    return held.contains({lock.Start, lock.Last, lock.Exclusive});
  });
  return allHeld && std::all_of(shared.begin(), shared.end(), [&](const auto& open) {
           return AloneOnTheirBytes(open.first->Pid, open.first->Number, file, open.second);
         });
}

// The number of descriptors of a process, as the kernel counts them in the
// size of its PID/fd under /proc (Linux 6.2 on; 0 before, as for none).
std::optional<std::uint64_t> DescriptorCount(int proc, const std::string& folder) {
  struct statx status {};
  if (statx(proc, folder.c_str(), AT_STATX_DONT_SYNC, STATX_SIZE, &status) != 0 ||
      !(status.stx_mask & STATX_SIZE)) {
    return std::nullopt;
  }
  return status.stx_size;
}

std::size_t SearchThreadCount(std::size_t processes) {
  return std::min(processes, std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1,
                                                     SearchThreads));
}

// Runs `work(part, parts)` on a few threads at once.
template <typename Work>
void OnSearchThreads(std::size_t processes, Work work) {
  const std::size_t parts = SearchThreadCount(processes);
  std::vector<std::jthread> helpers;
  for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(work, part, parts);
  work(0, std::max<std::size_t>(parts, 1));
}

// The processes to search, those with fewest descriptors first, so that a
// search that can end early seldom reaches the few that hold most of the
// machine's; where the kernel counts them, those with none are left out.
std::vector<long> SearchOrder(const std::vector<long>& pids) {
  const Directory proc(opendir("/proc"));
  if (!proc) return pids;
  const int folder = dirfd(proc.get());
  const auto own = DescriptorCount(folder, "self/fd");
  if (!own || *own == 0) return pids;
  constexpr auto Unknown = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::pair<std::uint64_t, long>> counted(pids.size());
  OnSearchThreads(pids.size(), [&](std::size_t part, std::size_t parts) {
    for (std::size_t at = part; at < pids.size(); at += parts) {
      counted[at] = {DescriptorCount(folder, std::to_string(pids[at]) + "/fd").value_or(Unknown),
                     pids[at]};
    }
  });
  std::erase_if(counted, [](const auto& process) { return process.first == 0; });
  std::sort(counted.begin(), counted.end());
  std::vector<long> order;
  for (const auto& [count, pid] : counted) order.push_back(pid);
  return order;
}

}  // namespace

LocalProcess DescribeProcess(long pid) { return {pid, CommandOf(pid), UserOf(pid)}; }

DescriptorSearch FindDescriptors(const StatIdentity& file, std::optional<long> onlyProcess,
                                 const SearchEnd* end) {
  std::vector<long> pids;
  if (onlyProcess) {
    pids.push_back(*onlyProcess);
  } else {
    const Directory processes(opendir("/proc"));
    if (!processes) return {{}, true, true};
    pids = NumberedEntries(processes.get());
    std::erase(pids, static_cast<long>(getpid()));
    if (end) pids = SearchOrder(pids);  // the order counts only where the search may end early
  }
  // The cost is the machine's descriptors, a few microseconds each: a few
  // threads share them, each taking the next process.
  DescriptorSearch found;
  std::mutex guard;  // over `found`
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> ended = false;
  OnSearchThreads(pids.size(), [&](std::size_t, std::size_t) {
    std::string text;
    std::vector<FoundDescriptor> own;
    for (std::size_t at; !ended && (at = next++) < pids.size();) {
      own.clear();
      const bool seen = SearchProcess(pids[at], file, text, own);
      const std::lock_guard hold(guard);
      found.SomeUnseen = found.SomeUnseen || !seen;
      if (own.empty()) continue;
      for (auto& descriptor : own) found.Descriptors.push_back(std::move(descriptor));
      if (end && EndReached(found.Descriptors, *end, file)) ended = true;
    }
  });
  found.Whole = !ended;
  std::sort(found.Descriptors.begin(), found.Descriptors.end(),
            [](const FoundDescriptor& a, const FoundDescriptor& b) {
              return std::pair(a.Pid, a.Number) < std::pair(b.Pid, b.Number);
            });
  return found;
}

bool ReadDescriptorsAgain(std::vector<FoundDescriptor>& descriptors, const StatIdentity& file) {
  std::string text;
  for (auto& descriptor : descriptors) {
    const std::string folder = ProcPath(descriptor.Pid, "fd");
    const int listing = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    const bool same = LeadsToFile(listing, std::to_string(descriptor.Number).c_str(), file);
    close(listing);
    if (!same || !ReadLocks(descriptor, text)) return false;
  }
  return true;
}

std::vector<LocalOpen> OpensOf(const std::vector<FoundDescriptor>& descriptors) {
  std::vector<LocalOpen> opens;
  std::map<long, LocalProcess> described;
  const auto process = [&](long pid) -> const LocalProcess& {
    auto known = described.find(pid);
    if (known == described.end()) known = described.emplace(pid, DescribeProcess(pid)).first;
    return known->second;
  };
  for (const auto& run : ByOpen(descriptors)) {
    LocalOpen open;
    open.Locks = LocksOfRun(run);
    if (open.Locks.empty()) continue;
    for (const auto* descriptor : run) {
      if (open.Processes.empty() || open.Processes.back().Pid != descriptor->Pid) {
        open.Processes.push_back(process(descriptor->Pid));
      }
    }
    std::sort(open.Processes.begin(), open.Processes.end(),
              [](const LocalProcess& a, const LocalProcess& b) { return a.Pid < b.Pid; });
    open.Processes.erase(std::unique(open.Processes.begin(), open.Processes.end()),
                         open.Processes.end());
    opens.push_back(std::move(open));
  }
  std::stable_sort(opens.begin(), opens.end(), [](const LocalOpen& a, const LocalOpen& b) {
    return a.Processes.front().Pid < b.Processes.front().Pid;
  });
  return opens;
}

}  // namespace sharelock::locks
