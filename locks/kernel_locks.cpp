#include "locks/kernel_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <deque>
#include <map>

#include "platform/files/descriptor.h"

namespace {

// A lock line has at most "lock:", its number, "->" and seven words.
constexpr std::size_t MostWords = 10;

// The line's first words, up to MostWords + 1 of them (one more says there
// are too many); the count.
std::size_t Words(std::string_view line, std::array<std::string_view, MostWords + 1>& words) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < line.size() && count < words.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words[count++] = line.substr(at, end - at);
    at = end;
  }
  return count;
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

bool IsByteRangeOrWholeFile(std::string_view kind) {
  return kind == "POSIX" || kind == "OFDLCK" || kind == "FLOCK";
}

// The held lock of one line that counts, into `locks`.
void AddHeldLock(std::string_view line, const std::optional<FileIdentity>& file,
                 std::vector<KernelLock>& locks) {
  auto lock = ParseLockLine(line);
  if (lock && !lock->Waiting && IsByteRangeOrWholeFile(lock->Kind) &&
      (!file || lock->File == *file)) {
    locks.push_back(std::move(*lock));
  }
}

// The complete lines of `text` from `start` on into `locks`; where the
// last incomplete line begins.
std::size_t AddHeldLocks(std::string_view text, const std::optional<FileIdentity>& file,
                         std::vector<KernelLock>& locks) {
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    AddHeldLock(text.substr(start, end - start), file, locks);
  }
  return start;
}

constexpr std::size_t ReadSize = 65536;

// A line without its number: what it says of its lock.
std::string_view Content(std::string_view line) {
  std::size_t at = line.find_first_not_of(" \t");
  at = line.find_first_of(" \t", at == std::string_view::npos ? line.size() : at);
  at = line.find_first_not_of(" \t", at == std::string_view::npos ? line.size() : at);
  return at == std::string_view::npos ? std::string_view() : line.substr(at);
}

// How far back the lines of earlier reads are remembered, and how far into
// a read they are looked for: each lock taken elsewhere between two reads
// shifts the rest of the table by one line, and several may be taken.
constexpr std::size_t SeamLines = 128;

// The lines last seen, by what they say; each stands for one line.
struct SeenLines {
  std::deque<std::string> Order;
  std::map<std::string, int, std::less<>> Count;

  // Whether a line saying `content` was seen; it is then used up.
  bool TakeOut(std::string_view content) {
    const auto found = Count.find(content);
    if (found == Count.end() || found->second == 0) return false;
    --found->second;
    return true;
  }

  void Add(std::string_view content) {
    Order.emplace_back(content);
    ++Count[Order.back()];
    if (Order.size() > SeamLines) {
      const auto oldest = Count.find(Order.front());
      if (oldest != Count.end() && --oldest->second <= 0) Count.erase(oldest);
      Order.pop_front();
    }
  }
};

// One reading of the table as it goes, read by read.
struct TableParse {
  FileIdentity File;
  std::string Text;  // an incomplete line carried to the next read
  SeenLines Before;  // the lines of the reads before this one
  std::vector<std::string_view> Lines;
  std::vector<KernelLock> Locks;
};

void AddRead(TableParse& parse, std::string_view read) {
  parse.Text.append(read);
  parse.Lines.clear();
  std::size_t start = 0;
  for (std::size_t end; (end = parse.Text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    parse.Lines.push_back(std::string_view(parse.Text).substr(start, end - start));
  }
  // A line near the start of a read that an earlier read near its end
  // showed may be that line again: taken once. Two equal locks either side
  // of a seam are then taken for one; a lock left out is a smaller fault
  // than one shown that no one holds.
  for (std::size_t line = 0; line < parse.Lines.size(); ++line) {
    if (line < SeamLines && parse.Before.TakeOut(Content(parse.Lines[line]))) continue;
    AddHeldLock(parse.Lines[line], parse.File, parse.Locks);
  }
  for (const auto line : parse.Lines) parse.Before.Add(Content(line));
  parse.Text.erase(0, start);
}

std::vector<KernelLock> Finish(TableParse& parse) {
  if (!parse.Text.empty()) AddHeldLock(parse.Text, parse.File, parse.Locks);
  return std::move(parse.Locks);
}

}  // namespace

std::optional<KernelLock> ParseLockLine(std::string_view line) {
  std::array<std::string_view, MostWords + 1> words;
  const std::size_t count = Words(line, words);
  std::size_t at = 0;
  if (at < count && words[at] == "lock:") ++at;
  // "1:", then "->" for a request that waits.
  if (at >= count || !words[at].ends_with(':')) return std::nullopt;
  ++at;
  KernelLock lock;
  if (at < count && words[at] == "->") {
    lock.Waiting = true;
    ++at;
  }
  if (count - at != 7) return std::nullopt;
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

std::vector<KernelLock> HeldLocks(std::string_view text, const std::optional<FileIdentity>& file) {
  std::vector<KernelLock> locks;
  const std::size_t rest = AddHeldLocks(text, file, locks);
  if (rest < text.size()) AddHeldLock(text.substr(rest), file, locks);
  return locks;
}

std::vector<KernelLock> LocksOfReading(const std::vector<std::string_view>& reads,
                                       const FileIdentity& file) {
  TableParse parse{file, {}, {}, {}, {}};
  for (const auto read : reads) AddRead(parse, read);
  return Finish(parse);
}

std::vector<KernelLock> ReadKernelLocks(const FileIdentity& file) {
  TableParse parse{file, {}, {}, {}, {}};
  const Descriptor table(open("/proc/locks", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!table.Valid()) return {};
  // Parsed read by read, so that a large table is never held whole.
  std::vector<char> buffer(ReadSize);
  for (;;) {
    const ssize_t got = read(table.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    AddRead(parse, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return Finish(parse);
}

bool ReadProcFile(const std::string& path, std::string& text) {
  text.clear();
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid()) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(file.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string ProcFileText(const std::string& path) {
  std::string text;
  ReadProcFile(path, text);
  return text;
}
