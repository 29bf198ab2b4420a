#include "locks/local_opens.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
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
bool SearchProcess(int proc, long pid, const StatIdentity& file, std::string& text,
                   std::vector<FoundDescriptor>& found) {
  const std::string folder = std::to_string(pid) + "/fd";
  const int descriptors = openat(proc, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
std::optional<std::uint64_t> DescriptorCount(int proc, long pid) {
  struct statx status {};
  const std::string folder = std::to_string(pid) + "/fd";
  if (statx(proc, folder.c_str(), AT_STATX_DONT_SYNC, STATX_SIZE, &status) != 0 ||
      !(status.stx_mask & STATX_SIZE)) {
    return std::nullopt;
  }
  return status.stx_size;
}

// Whose the process's folder under /proc is (as its PID/fd is): its user's,
// or root's while it may not be looked at. A lookup the readdir of /proc has
// made already, cheaper than one of PID/fd.
std::optional<uid_t> FolderOwner(int proc, long pid) {
  struct statx status {};
  if (statx(proc, std::to_string(pid).c_str(), AT_STATX_DONT_SYNC, STATX_UID, &status) != 0 ||
      !(status.stx_mask & STATX_UID)) {
    return std::nullopt;
  }
  return status.stx_uid;
}

// Whether the kernel counts descriptors in the folder's size here: this
// process has some.
bool CountsDescriptors(int proc) { return DescriptorCount(proc, getpid()).value_or(0) > 0; }

// Whether this process may open no other user's PID/fd: without a
// capability that passes over a folder's permissions, only the owner may
// (the folder is the process's user's, mode 0500, or root's while the
// process may not be looked at).
bool OnlyOwnFolders() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const auto has = [&](int capability) {
    return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
  };
  return !has(CAP_DAC_OVERRIDE) && !has(CAP_DAC_READ_SEARCH);
}

std::size_t SearchThreadCount(std::size_t processes) {
  return std::min(processes, std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1,
                                                     SearchThreads));
}

// Runs `work()` on a few threads at once.
template <typename Work>
void OnSearchThreads(std::size_t processes, Work work) {
  const std::size_t parts = SearchThreadCount(processes);
  std::vector<std::jthread> helpers;
  for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(work);
  work();
}

// The order of a search that may end early: those with fewest descriptors
// first, so that it seldom reaches the few that hold most of the machine's,
// and of equals the newest first, since a copy is more likely to have been
// started since the machine's services. Where the kernel counts, those with
// none are left out; and other users' where their folders would be
// refused, with `unseen` set. Counting costs a lookup for each process,
// too little to share among threads.
std::vector<long> EarlyEndOrder(std::vector<long> pids, int proc, bool& unseen) {
  // Numbers are handed out upwards from the last one, this process's, and
  // wrap.
  std::reverse(pids.begin(), pids.end());
  const long own = getpid();
  const auto older = std::find_if(pids.begin(), pids.end(), [own](long pid) { return pid < own; });
  std::rotate(pids.begin(), older, pids.end());
  const bool counted = CountsDescriptors(proc);
  const bool onlyOwn = OnlyOwnFolders();
  const uid_t user = geteuid();
  constexpr auto Unknown = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::tuple<std::uint64_t, std::size_t, long>> order;  // count, age, PID
  for (std::size_t at = 0; at < pids.size(); ++at) {
    if (onlyOwn && FolderOwner(proc, pids[at]).value_or(user) != user) {
      unseen = true;
      continue;
    }
    const auto count = counted ? DescriptorCount(proc, pids[at]) : std::nullopt;
    if (count != 0u) order.emplace_back(count.value_or(Unknown), at, pids[at]);
  }
  std::sort(order.begin(), order.end());
  pids.clear();
  for (const auto& [count, age, pid] : order) pids.push_back(pid);
  return pids;
}

// One search of the machine's processes, shared by its threads.
class Search {
 public:
  Search(const StatIdentity& file, const SearchEnd* end) : file_(file), end_(end) {}

  // Each process, in order, the next one to the next free thread. A search
  // that may end early seldom goes far: threads would cost more than they
  // spare.
  void SearchEach(const std::vector<long>& pids, int proc) {
    std::atomic<std::size_t> next = 0;
    OnSearchThreads(end_ ? 1 : pids.size(), [&] {
      std::string text;
      for (std::size_t at; !ended_ && (at = next++) < pids.size();) SearchOne(proc, pids[at], text);
    });
  }

  void SetUnseen() { unseen_ = true; }

  DescriptorSearch Result() {
    found_.SomeUnseen = unseen_;
    found_.Whole = !ended_;
    std::sort(found_.Descriptors.begin(), found_.Descriptors.end(),
              [](const FoundDescriptor& a, const FoundDescriptor& b) {
                return std::pair(a.Pid, a.Number) < std::pair(b.Pid, b.Number);
              });
    return std::move(found_);
  }

 private:
  void SearchOne(int proc, long pid, std::string& text) {
    std::vector<FoundDescriptor> own;
    if (!SearchProcess(proc, pid, file_, text, own)) unseen_ = true;
    if (own.empty()) return;
    const std::lock_guard hold(guard_);
    for (auto& descriptor : own) found_.Descriptors.push_back(std::move(descriptor));
    if (end_ && EndReached(found_.Descriptors, *end_, file_)) ended_ = true;
  }

  const StatIdentity& file_;
  const SearchEnd* end_;
  std::mutex guard_;  // over what follows
  DescriptorSearch found_;
  std::atomic<bool> ended_ = false;
  std::atomic<bool> unseen_ = false;
};

}  // namespace

LocalProcess DescribeProcess(long pid) { return {pid, CommandOf(pid), UserOf(pid)}; }

DescriptorSearch FindDescriptors(const StatIdentity& file, std::optional<long> onlyProcess,
                                 const SearchEnd* end) {
  const Directory processes(opendir("/proc"));
  if (!processes) return {{}, true, true};
  std::vector<long> pids;
  if (onlyProcess) {
    pids.push_back(*onlyProcess);
  } else {
    pids = NumberedEntries(processes.get());
    std::erase(pids, static_cast<long>(getpid()));
  }
  // The cost is the machine's descriptors, a few microseconds each: a few
  // threads share them, each taking the next process.
  Search search(file, end);
  const int proc = dirfd(processes.get());
  if (end && !onlyProcess) {
    bool unseen = false;
    pids = EarlyEndOrder(std::move(pids), proc, unseen);
    if (unseen) search.SetUnseen();
  }
  search.SearchEach(pids, proc);
  return search.Result();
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
