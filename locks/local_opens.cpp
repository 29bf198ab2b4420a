#include "locks/local_opens.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace {

constexpr int KcmpFile = 0;  // KCMP_FILE of <linux/kcmp.h>

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool ParseNumber(const char* text, long& number) {
  const char* end = text;
  while (*end != '\0') ++end;
  const auto [stop, error] = std::from_chars(text, end, number);
  return error == std::errc() && stop == end && end != text;
}

// Empty when the folder cannot be read (a process that ended, or one this
// user may not look at).
std::vector<long> NumberedEntries(const std::string& folder) {
  std::vector<long> numbers;
  const Directory directory(opendir(folder.c_str()));
  if (!directory) return numbers;
  while (const dirent* entry = readdir(directory.get())) {
    long number = 0;
    if (ParseNumber(entry->d_name, number)) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The program's base name and its arguments, joined by blanks.
std::string CommandOf(long pid) {
  std::string arguments = ProcFileText("/proc/" + std::to_string(pid) + "/cmdline");
  while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
  if (arguments.empty()) {
    std::string name = ProcFileText("/proc/" + std::to_string(pid) + "/comm");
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
  const std::string status = ProcFileText("/proc/" + std::to_string(pid) + "/status");
  const std::size_t line = status.find("\nUid:");
  if (line == std::string::npos) return {};
  std::size_t at = line + 5;
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  std::size_t end = at;
  while (end < status.size() && status[end] >= '0' && status[end] <= '9') ++end;
  const std::string number = status.substr(at, end - at);
  long uid = 0;
  if (!ParseNumber(number.c_str(), uid)) return {};
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return number;
}

struct Descriptor {
  long Pid;
  long Number;
  std::vector<KernelLock> Locks;
};

// Two descriptors of one open (a dup, or one inherited by a child) show the
// same locks; only the kernel can tell them apart from two opens that do.
bool SameOpen(const Descriptor& a, const Descriptor& b) {
  if (a.Locks != b.Locks) return false;
  return syscall(SYS_kcmp, static_cast<pid_t>(a.Pid), static_cast<pid_t>(b.Pid), KcmpFile,
                 static_cast<unsigned long>(a.Number), static_cast<unsigned long>(b.Number)) == 0;
}

}  // namespace

LocalProcess DescribeProcess(long pid) { return {pid, CommandOf(pid), UserOf(pid)}; }

std::vector<LocalOpen> FindLocalOpens(const FileIdentity& file) {
  std::vector<LocalOpen> opens;
  std::vector<Descriptor> descriptors;
  for (const long pid : NumberedEntries("/proc")) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
    for (const long number : NumberedEntries(folder)) {
      auto locks = LocksOnFile(ProcFileText(folder + "/" + std::to_string(number)), file);
      if (!locks.empty()) descriptors.push_back({pid, number, std::move(locks)});
    }
  }
  std::vector<const Descriptor*> firstOfOpen;
  for (const auto& descriptor : descriptors) {
    const auto same =
        std::find_if(firstOfOpen.begin(), firstOfOpen.end(),
                     [&](const Descriptor* first) { return SameOpen(*first, descriptor); });
    if (same == firstOfOpen.end()) {
      firstOfOpen.push_back(&descriptor);
      opens.push_back({{DescribeProcess(descriptor.Pid)}, descriptor.Locks});
      continue;
    }
    auto& processes = opens[static_cast<std::size_t>(same - firstOfOpen.begin())].Processes;
    if (processes.back().Pid != descriptor.Pid)
      processes.push_back(DescribeProcess(descriptor.Pid));
  }
  return opens;
}
