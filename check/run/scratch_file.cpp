#include "check/run/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "check/peer/aside_hand_over.h"
#include "check/peer/ending_signals.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_watch.h"
#include "check/run/folder_whereabouts.h"
#include "platform/files/plain_file.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// The folder and the name, where a signal handler can find them without
// allocating.
int Folder = -1;
constexpr std::size_t MaxName = 64;
char Name[MaxName];
char MoreNames[MaxMoreScratchFiles][MaxName];
int MoreCount = 0;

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

// Creation and remembering are one step as far as a signal handler sees.
// O_EXCL creates through no symbolic link, not even a dangling one.
bool CreateRemembered(const std::string& name, char* into, int& error) {
  const sigset_t previous = BlockEndingSignals();
  const int fd = openat(Folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  error = errno;
  if (fd >= 0) {
    close(fd);
    std::memcpy(into, name.c_str(), name.size() + 1);
    if (into != Name) ++MoreCount;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return fd >= 0;
}

// The scratch file opened for writing; -1 with the error number, errno's or
// ScratchNotPlain.
int OpenForWriting(int& error) {
  bool notPlain = false;
  const int fd = OpenPlainFile(Folder, Name, O_WRONLY, notPlain);
  error = fd >= 0 ? 0 : notPlain ? ScratchNotPlain : errno;
  return fd;
}

// Writes the room the checks need and gives it back; the error number of
// the first refusal, or 0. On a network mount a full disk may show only
// when the data reaches the server, so the writes are synced first.
int TryRoom() {
  int error = 0;
  const int fd = OpenForWriting(error);
  if (fd < 0) return error;
  static const char zeros[RoomNeeded] = {};
  error = ftruncate(fd, 0) == 0 ? 0 : errno;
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

std::string ScratchFileName(int number) {
  return std::string(NameStart) + std::to_string(number) + std::string(NameEnd);
}

int ScratchNameNumber(std::string_view name) {
  for (int number = 1; number <= ScratchNameCount; ++number) {
    if (name == ScratchFileName(number)) return number;
  }
  return 0;
}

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
  if (Folder < 0) Folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Folder < 0) {
    problem = std::string("cannot reach it: ") + strerror(errno);
    return false;
  }
  for (int number = 1; number <= ScratchNameCount; ++number) {
    const std::string name = ScratchFileName(number);
    int error = 0;
    if (CreateRemembered(name, Name, error)) {
      path = Joined(folder, name);
      error = TryRoom();
      if (error == 0) return true;
      RemoveScratchFile();
      problem = error == ScratchNotPlain
                    ? ScratchNotPlainLine
                    : std::string("cannot write the checks' records in it: ") + strerror(error);
      return false;
    }
    if (error != EEXIST) {
      problem = std::string("cannot create a file in it: ") + strerror(error);
      return false;
    }
  }
  problem = "no free name for the scratch file in it: sharelock-check-1.dat to " +
            ScratchFileName(ScratchNameCount) + " are all taken";
  return false;
}

bool CreateMoreScratchFile(const std::string& folder, std::string& path, std::string& problem) {
  if (Folder < 0 || MoreCount == MaxMoreScratchFiles) {
    problem = "no further scratch file to be had";
    return false;
  }
  for (int number = ScratchNameNumber(Name) + 1; number <= ScratchNameCount; ++number) {
    const std::string name = ScratchFileName(number);
    int error = 0;
    if (CreateRemembered(name, MoreNames[MoreCount], error)) {
      path = Joined(folder, name);
      return true;
    }
    if (error != EEXIST) {
      problem = std::string("cannot create a file in it: ") + strerror(error);
      return false;
    }
  }
  problem = "no free names for the soak's files in it: sharelock-check-1.dat to " +
            ScratchFileName(ScratchNameCount) + " are taken";
  return false;
}

namespace {

// The first look's question and answer: the folder and how many files; the
// files' numbers (or the problem), then where the folder lies.
std::string Asked;
int AskedFiles = 1;

void MakeThere(std::string& bytes, int& descriptor) {
  std::string path;
  std::string problem;
  bool made = CreateScratchFile(Asked, path, problem);
  std::string numbers = std::to_string(ScratchNameNumber(Name));
  for (int more = 1; made && more < AskedFiles; ++more) {
    made = CreateMoreScratchFile(Asked, path, problem);
    numbers += " " + std::to_string(ScratchNameNumber(MoreNames[MoreCount - 1]));
  }
  if (!made) {
    RemoveScratchFile();
    bytes = "problem " + problem + "\n";
    return;
  }
  bytes = "made " + numbers + "\n" + FolderWhereabouts(Asked);
  descriptor = Folder;
}

bool TakeHere(const std::string& bytes, int descriptor) {
  if (!bytes.starts_with("made ")) return true;
  if (descriptor < 0) return false;
  // No stream: it would want a locale where descriptors may be short.
  const std::string numbers = bytes.substr(5, bytes.find('\n') - 5);
  Folder = descriptor;
  for (const char* at = numbers.c_str(); *at != '\0';) {
    char* end = nullptr;
    const long number = std::strtol(at, &end, 10);
    if (end == at) break;
    at = end;
    const std::string name = ScratchFileName(static_cast<int>(number));
    char* into = Name[0] == '\0' ? Name : MoreNames[MoreCount++];
    std::memcpy(into, name.c_str(), name.size() + 1);
  }
  return true;
}

}  // namespace

ScratchMade MakeScratchFilesAside(const std::string& folder, int files, double boundSeconds) {
  Asked = folder;
  AskedFiles = files;
  const HandedOver handed =
      CallAsideHandingOver({MakeThere, RemoveScratchFile, TakeHere}, boundSeconds);
  ScratchMade made;
  made.ServerSilentSince = handed.ServerSilentSince;
  const std::size_t end = handed.Bytes.find('\n');
  if (!handed.Answered) {
    made.Problem = made.ServerSilentSince != 0
                       ? "its file server does not answer"
                       : "cannot look at it: the process that looked ended without an answer";
  } else if (handed.Bytes.starts_with("problem ")) {
    made.Problem = handed.Bytes.substr(8, end - 8);
  } else if (handed.Descriptor < 0 || end == std::string::npos) {
    made.Problem = "cannot look at it: the look made aside gave no answer";
  } else {
    made.Whereabouts = handed.Bytes.substr(end + 1);
    if (Name[0] != '\0') made.Paths.push_back(Joined(folder, Name));
    for (int more = 0; more < MoreCount; ++more)
      made.Paths.push_back(Joined(folder, MoreNames[more]));
  }
  return made;
}

int ScratchFolder() { return Folder; }

namespace {

int EmptyHere() { return TryRoom(); }

std::string Token;

int WriteTokenHere() {
  int error = 0;
  const int fd = OpenForWriting(error);
  if (fd < 0) return error;
  if (pwrite(fd, Token.data(), Token.size(), 0) != static_cast<ssize_t>(Token.size())) {
    error = errno != 0 ? errno : EIO;
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  return error;
}

}  // namespace

AsideAnswer EmptyScratchFile() { return CallAside(EmptyHere); }

AsideAnswer WriteScratchToken(const std::string& token) {
  Token = token;
  return CallAside(WriteTokenHere);
}

namespace {

int LookHere() {
  struct stat info {};
  if (Name[0] == '\0') return ENOENT;
  return fstatat(Folder, Name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace

AsideAnswer LookForScratchFile() { return CallAside(LookHere); }

void RemoveScratchFile() {
  for (; MoreCount > 0; --MoreCount) unlinkat(Folder, MoreNames[MoreCount - 1], 0);
  if (Name[0] == '\0') return;
  // While the server is silent, by a process of its own, which the kernel
  // holds until it answers: this one goes on meanwhile.
  if (ServerSilentSince() == 0) {
    unlinkat(Folder, Name, 0);
  } else if (InDetachedProcess(Folder)) {
    unlinkat(Folder, Name, 0);
    _exit(0);
  }
  Name[0] = '\0';
}

}  // namespace sharelock::check
