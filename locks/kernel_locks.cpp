#include "locks/kernel_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <map>

#include "locks/table_seams.h"
#include "platform/files/descriptor.h"

using namespace sharelock::files;

namespace sharelock::locks {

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

// How one reading showed a lock.
struct Sighting {
  int Most = 0;  // the most times one read showed it
  int Pass = 0;  // the last pass over the table that showed it
  int ReadsInPass = 0;
  bool Several = false;  // whether several reads of one pass showed it
};

// One reading of the table as it goes, read by read, in one or two passes.
struct TableParse {
  FileIdentity File;
  std::string Text = {};  // an incomplete line carried to the next read
  std::map<KernelLock, Sighting> Seen = {};
  std::vector<std::string_view> Lines = {};
  std::vector<KernelLock> Locks = {};
  int Reads = 0;
  int Pass = 1;
  bool Broken = false;  // a read failed, or the table could not be opened
  TableSeams Seams = {};
};

// The complete lines carried so far, as the text of one read; `cut`: the
// first began in the read before.
void AddLines(TableParse& parse, bool cut) {
  parse.Lines.clear();
  std::size_t start = 0;
  for (std::size_t end; (end = parse.Text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    parse.Lines.push_back(std::string_view(parse.Text).substr(start, end - start));
  }
  AddSeamRead(parse.Seams, parse.Pass, parse.Lines, cut);
  // Within one read the table stands still; between two it may shift, so
  // that a later read shows a line again. Each lock counts as often as one
  // read shows it, which never counts a lock that no one holds.
  parse.Locks.clear();
  for (const auto line : parse.Lines) AddHeldLock(line, parse.File, parse.Locks);
  std::map<KernelLock, int> inRead;
  for (auto& lock : parse.Locks) ++inRead[std::move(lock)];
  for (auto& [lock, count] : inRead) {
    Sighting& seen = parse.Seen[lock];
    seen.Most = std::max(seen.Most, count);
    if (seen.Pass != parse.Pass) {
      seen.Pass = parse.Pass;
      seen.ReadsInPass = 0;
    }
    if (++seen.ReadsInPass > 1) seen.Several = true;
  }
  parse.Text.erase(0, start);
}

void AddRead(TableParse& parse, std::string_view read) {
  ++parse.Reads;
  const bool cut = !parse.Text.empty();
  parse.Text.append(read);
  AddLines(parse, cut);
}

void EndPass(TableParse& parse) {
  if (!parse.Text.empty()) {
    parse.Text += '\n';
    AddLines(parse, true);
  }
  ++parse.Pass;
}

// The reading, once each pass has ended.
TableReading Finish(const TableParse& parse) {
  TableReading reading;
  reading.Exact = parse.Reads <= 1 && !parse.Broken;
  reading.Complete = EveryLineShown(parse.Seams) && !parse.Broken;
  for (const auto& [lock, seen] : parse.Seen) {
    reading.Locks.insert(reading.Locks.end(), seen.Most, lock);
    if (seen.Several) reading.InSeveralReads.push_back(lock);
  }
  return reading;
}

// One pass over /proc/locks now, parsed as it is read, so that a large
// table is never held whole; from byte `from` on, where the pass begins
// with the end of a line, which is left out. The size of the first read.
std::size_t ReadPass(TableParse& parse, off_t from = 0) {
  const Descriptor table(open("/proc/locks", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!table.Valid() || (from > 0 && lseek(table.Get(), from, SEEK_SET) != from)) {
    parse.Broken = true;
    return 0;
  }
  std::vector<char> buffer(ReadSize);
  std::size_t firstRead = 0;
  bool midLine = from > 0;
  for (;;) {
    const ssize_t got = read(table.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      parse.Broken = parse.Broken || got < 0;
      EndPass(parse);
      return firstRead;
    }
    std::string_view read(buffer.data(), static_cast<std::size_t>(got));
    if (firstRead == 0) firstRead = read.size();
    if (midLine) {
      const std::size_t end = read.find('\n');
      if (end == std::string_view::npos) continue;
      read.remove_prefix(end + 1);
      midLine = false;
    }
    AddRead(parse, read);
  }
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

TableReading LocksOfReading(const std::vector<std::vector<std::string_view>>& passes,
                            const FileIdentity& file) {
  TableParse parse{file};
  for (const auto& reads : passes) {
    for (const auto read : reads) AddRead(parse, read);
    EndPass(parse);
  }
  return Finish(parse);
}

TableReading ReadKernelLocks(const FileIdentity& file) {
  TableParse parse{file};
  const std::size_t firstRead = ReadPass(parse);
  // Where the table changed between two reads, the later one began a line
  // further on and may have left one out. Every read but the last is of
  // about the same size (the kernel's buffer), so that a second pass that
  // begins half a read in has each seam of the first in the middle of one
  // of its reads, where the table stood still.
  if (parse.Reads > 1 && !parse.Broken) ReadPass(parse, static_cast<off_t>(firstRead / 2));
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

}  // namespace sharelock::locks
