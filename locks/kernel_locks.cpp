#include "locks/kernel_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/files/descriptor.h"

namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// MAJOR:MINOR:INODE, the device numbers in hexadecimal.
bool ParseFile(std::string_view text, FileIdentity& file) {
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, first), file.DeviceMajor, 16) &&
         ParseNumber(text.substr(first + 1, second - first - 1), file.DeviceMinor, 16) &&
         ParseNumber(text.substr(second + 1), file.Inode);
}

bool IsByteRangeOrWholeFile(const std::string& kind) {
  return kind == "POSIX" || kind == "OFDLCK" || kind == "FLOCK";
}

}  // namespace

std::optional<KernelLock> ParseLockLine(std::string_view line) {
  auto words = Words(line);
  std::size_t at = 0;
  if (at < words.size() && words[at] == "lock:") ++at;
  // "1:", then "->" for a request that waits.
  if (at >= words.size() || !words[at].ends_with(':')) return std::nullopt;
  ++at;
  KernelLock lock;
  if (at < words.size() && words[at] == "->") {
    lock.Waiting = true;
    ++at;
  }
  if (words.size() - at != 7) return std::nullopt;
  lock.Kind = std::string(words[at]);
  const std::string_view type = words[at + 2];
  if (type != "READ" && type != "WRITE" && type != "UNLCK") return std::nullopt;
  lock.Exclusive = type == "WRITE";
  if (!ParseNumber(words[at + 3], lock.Pid) || !ParseFile(words[at + 4], lock.File) ||
      !ParseNumber(words[at + 5], lock.Start)) {
    return std::nullopt;
  }
  if (words[at + 6] != "EOF") {
    std::uint64_t last = 0;
    if (!ParseNumber(words[at + 6], last) || last < lock.Start) return std::nullopt;
    lock.Last = last;
  }
  return lock;
}

std::vector<KernelLock> LocksOnFile(std::string_view text, const FileIdentity& file) {
  std::vector<KernelLock> locks;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const auto lock = ParseLockLine(text.substr(start, end - start));
    if (lock && !lock->Waiting && lock->File == file && IsByteRangeOrWholeFile(lock->Kind)) {
      locks.push_back(*lock);
    }
    start = end + 1;
  }
  return locks;
}

std::vector<KernelLock> ReadKernelLocks(const FileIdentity& file) {
  return LocksOnFile(ProcFileText("/proc/locks"), file);
}

std::string ProcFileText(const std::string& path) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  std::string text;
  if (!file.Valid()) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(file.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}
