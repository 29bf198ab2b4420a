#include "locks/local_opens.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <thread>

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

}  // namespace

LocalProcess DescribeProcess(long pid) { return {pid, CommandOf(pid), UserOf(pid)}; }

DescriptorSearch FindDescriptors(const StatIdentity& file, std::optional<long> onlyProcess) {
  std::vector<long> pids;
  if (onlyProcess) {
    pids.push_back(*onlyProcess);
  } else {
    const Directory processes(opendir("/proc"));
    if (!processes) return {{}, true};
    pids = NumberedEntries(processes.get());
    std::erase(pids, static_cast<long>(getpid()));
  }
  // The cost is the machine's descriptors, a few microseconds each: a few
  // threads share them, each process to one.
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1, SearchThreads);
  std::vector<DescriptorSearch> parts(std::min(threads, pids.size()));
  const auto search = [&](std::size_t part) {
    std::string text;
    for (std::size_t at = part; at < pids.size(); at += parts.size()) {
      if (!SearchProcess(pids[at], file, text, parts[part].Descriptors)) {
        parts[part].SomeUnseen = true;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t part = 1; part < parts.size(); ++part) helpers.emplace_back(search, part);
    if (!parts.empty()) search(0);
  }
  DescriptorSearch found;
  for (auto& part : parts) {
    found.SomeUnseen = found.SomeUnseen || part.SomeUnseen;
    for (auto& descriptor : part.Descriptors) found.Descriptors.push_back(std::move(descriptor));
  }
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
    // The open's own locks from one descriptor's reading, so that a change
    // between two readings cannot count one lock twice; every descriptor's
    // POSIX locks (a process's, shown where it took them).
    for (const auto& lock : run.front()->Locks) {
      if (lock.Kind != "POSIX") open.Locks.push_back(lock);
    }
    for (const auto* descriptor : run) {
      for (const auto& lock : descriptor->Locks) {
        if (lock.Kind == "POSIX") open.Locks.push_back(lock);
      }
      if (open.Processes.empty() || open.Processes.back().Pid != descriptor->Pid) {
        open.Processes.push_back(process(descriptor->Pid));
      }
    }
    std::sort(open.Locks.begin(), open.Locks.end());
    open.Locks.erase(std::unique(open.Locks.begin(), open.Locks.end()), open.Locks.end());
    if (open.Locks.empty()) continue;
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
