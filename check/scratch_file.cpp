#include "check/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "check/ending_signals.h"

namespace {

// The path, where a signal handler can find it without allocating.
constexpr std::size_t MaxPath = 4096;
char ScratchPath[MaxPath];

constexpr int NameAttempts = 100;

// More than the records the checks write, which lie in the file's first
// 100 KiB. Without that room every write fails as a full disk and the
// report would read as copies not kept apart.
constexpr std::size_t RoomNeeded = 100 * 1024;

constexpr std::string_view NameStart = "sharelock-check-";
constexpr std::string_view NameEnd = ".dat";

std::string Joined(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string Candidate(const std::string& folder, int attempt) {
  std::string name = std::string(NameStart) + std::to_string(getpid());
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return Joined(folder, name + std::string(NameEnd));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Creation and remembering are one step as far as a signal handler sees.
bool CreateRemembered(const std::string& path, int& error) {
  const sigset_t previous = BlockEndingSignals();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  error = errno;
  if (fd >= 0) {
    close(fd);
    std::memcpy(ScratchPath, path.c_str(), path.size() + 1);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return fd >= 0;
}

// Writes the room the checks need and gives it back; the error number of
// the first refusal, or 0. On a network mount a full disk may show only
// when the data reaches the server, so the writes are synced first.
int TryRoom(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  static const char zeros[RoomNeeded] = {};
  int error = ftruncate(fd, 0) == 0 ? 0 : errno;
  for (std::size_t done = 0; done < RoomNeeded && error == 0;) {
    const ssize_t written = write(fd, zeros + done, RoomNeeded - done);
    if (written < 0 && errno != EINTR) error = errno;
    if (written > 0) done += static_cast<std::size_t>(written);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (ftruncate(fd, 0) != 0 && error == 0) error = errno;
  close(fd);
  return error;
}

}  // namespace

bool CreateScratchFile(const std::string& folder, std::string& path, std::string& problem) {
  struct stat info {};
  if (folder.empty() || stat(folder.c_str(), &info) != 0) {
    problem = errno == ENOENT || folder.empty()
                  ? "no such folder"
                  : std::string("cannot reach it: ") + strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    problem = "not a folder";
    return false;
  }
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    path = Candidate(folder, attempt);
    if (path.size() >= MaxPath) {
      problem = "its name is too long";
      return false;
    }
    int error = 0;
    if (CreateRemembered(path, error)) {
      error = TryRoom(path);
      if (error == 0) return true;
      RemoveScratchFile();
      problem = std::string("cannot write the checks' records in it: ") + strerror(error);
      return false;
    }
    if (error != EEXIST) {
      problem = std::string("cannot create a file in it: ") + strerror(error);
      return false;
    }
  }
  problem = "cannot find a free name for the scratch file in it";
  return false;
}

int EmptyScratchFile() { return TryRoom(ScratchPath); }

int WriteScratchToken(const std::string& token) {
  const int fd = open(ScratchPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (pwrite(fd, token.data(), token.size(), 0) != static_cast<ssize_t>(token.size())) {
    error = errno != 0 ? errno : EIO;
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  return error;
}

bool IsScratchFileName(std::string_view name) {
  if (!name.starts_with(NameStart) || !name.ends_with(NameEnd)) return false;
  std::string_view middle = name.substr(NameStart.size());
  middle.remove_suffix(NameEnd.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return AllDigits(middle);
  return AllDigits(middle.substr(0, dash)) && AllDigits(middle.substr(dash + 1));
}

bool ScratchFileExists() {
  struct stat info {};
  return ScratchPath[0] != '\0' && stat(ScratchPath, &info) == 0;
}

void RemoveScratchFile() {
  if (ScratchPath[0] == '\0') return;
  unlink(ScratchPath);
  ScratchPath[0] = '\0';
}
