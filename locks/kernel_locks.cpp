#include "locks/kernel_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// One reading's locks on the file, a line seen again in a later part than
// its first counted once.
std::vector<KernelLock> LocksOfReading(const TableReading& reading, const FileIdentity& file) {
  std::vector<KernelLock> locks;
  for (const auto& part : reading) {
    const std::size_t earlier = locks.size();
    for (const auto& lock : LocksOnFile(part, file)) {
      const auto end = locks.begin() + static_cast<std::ptrdiff_t>(earlier);
      if (std::find(locks.begin(), end, lock) == end) locks.push_back(lock);
    }
  }
  return locks;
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

std::vector<KernelLock> SettledLocks(const std::vector<TableReading>& readings,
                                     const FileIdentity& file) {
  if (readings.empty()) return {};
  const bool still =
      std::all_of(readings.begin(), readings.end(),
                  [&](const TableReading& reading) { return reading == readings[0]; });
  if (still) {
    std::vector<KernelLock> locks;
    for (const auto& part : readings[0]) {
      const auto inPart = LocksOnFile(part, file);
      locks.insert(locks.end(), inPart.begin(), inPart.end());
    }
    return locks;
  }
  // Each lock as often as the reading that shows it most often.
  std::vector<std::pair<KernelLock, int>> counts;
  for (const auto& reading : readings) {
    std::vector<std::pair<KernelLock, int>> inReading;
    for (const auto& lock : LocksOfReading(reading, file)) {
      const auto known = std::find_if(inReading.begin(), inReading.end(),
                                      [&](const auto& entry) { return entry.first == lock; });
      if (known == inReading.end()) {
        inReading.emplace_back(lock, 1);
      } else {
        ++known->second;
      }
    }
    for (const auto& [lock, count] : inReading) {
      // Named again: Clang 14 lets no lambda capture a structured binding.
      const auto known =
          std::find_if(counts.begin(), counts.end(),
                       [&seen = lock](const auto& entry) { return entry.first == seen; });
      if (known == counts.end()) {
        counts.emplace_back(lock, count);
      } else {
        known->second = std::max(known->second, count);
      }
    }
  }
  std::vector<KernelLock> locks;
  for (const auto& [lock, count] : counts) locks.insert(locks.end(), count, lock);
  return locks;
}

std::vector<KernelLock> ReadKernelLocks(const FileIdentity& file) {
  std::vector<TableReading> readings{ProcFileParts("/proc/locks")};
  if (readings[0].size() > 1) {
    while (readings.size() < TableReadings) readings.push_back(ProcFileParts("/proc/locks"));
  }
  return SettledLocks(readings, file);
}

TableReading ProcFileParts(const std::string& path) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  TableReading parts;
  if (!file.Valid()) return parts;
  // Larger than the page the kernel fills at each walk, so that each read
  // is one walk; a line cut at the end of one still goes whole into a part.
  std::string buffer(65536, '\0');
  std::string cut;
  for (;;) {
    const ssize_t got = read(file.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string part = cut + buffer.substr(0, static_cast<std::size_t>(got));
    const std::size_t lineEnd = part.rfind('\n');
    cut = lineEnd == std::string::npos ? part : part.substr(lineEnd + 1);
    part.erase(lineEnd == std::string::npos ? 0 : lineEnd + 1);
    if (!part.empty()) parts.push_back(std::move(part));
  }
  if (!cut.empty()) parts.push_back(std::move(cut));
  return parts;
}

std::string ProcFileText(const std::string& path) {
  std::string text;
  for (const auto& part : ProcFileParts(path)) text += part;
  return text;
}
