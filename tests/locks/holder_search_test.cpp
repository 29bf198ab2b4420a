// The search for a file's holders through the processes' descriptors: each
// open once with every process that shares it, its own locks, and the POSIX
// locks of the process that took them, whatever the descriptors look like.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "locks/local_opens.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::locks;
using namespace sharelock::test_support;

namespace {

// A child process takes locks on a file in one of several arrangements, and the search must then
// find its descriptors, group them into opens and give each open its processes and locks.
// SetUpScene runs in the child and leaves everything open there; the test looks on from outside
// until the child is released. Locks of three kinds are used because they belong to different
// things: an open, a process or the whole file. Marks, 4294967296, lies far past the 150 bytes the
// scenes' file holds, which byte locks allow.
constexpr off_t Marks = off_t{1} << 32;

enum class Scene { Dup, Fork, TwoOpens, OwnLockThroughASharedOpen, NoLock, Flock };

// Sets the scene up in this process (and a child of its own where it
// forks); true when all was taken.
bool SetUpScene(Scene scene, const std::string& path, int hold) {
  // Not closed on any path: the locks last only while the holding process keeps its descriptors.
  const int file = open(path.c_str(), O_RDWR);
  if (file < 0) return false;
  // The parent gets true if the fork worked. The child never returns from here: it waits for the
  // release and leaves by _exit, so it runs neither the rest of the scene nor the test's own
  // cleanup.
  const auto fork = [&] {
    const pid_t child = ::fork();
    if (child != 0) return child > 0;
    // Set again here because a forked child does not inherit it; a child outliving its parent
    // would keep the shared open and its lock alive.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    HoldUntilReleased(hold);
    _exit(0);
  };
  switch (scene) {
    case Scene::Dup:
      // The lock belongs to the open, which both descriptors share, so it must be reported once.
      return dup(file) >= 0 && Take(file, F_OFD_SETLK, F_WRLCK, 0, 50);
    case Scene::Fork:
      return Take(file, F_OFD_SETLK, F_RDLCK, 100, 50) && fork();
    case Scene::TwoOpens:
      // Two opens conflict over OFD locks even within one process, so the ranges 0-49 and 50-99
      // must not overlap.
      return Take(file, F_OFD_SETLK, F_WRLCK, 0, 50) &&
             Take(open(path.c_str(), O_RDWR), F_OFD_SETLK, F_WRLCK, 50, 50);
    case Scene::OwnLockThroughASharedOpen:
      // The POSIX lock is taken after the fork and belongs to the parent alone, while the mark at
      // 4294967296 is shared with the child through the open.
      return Take(file, F_OFD_SETLK, F_RDLCK, Marks, 2) && fork() &&
             Take(file, F_SETLK, F_WRLCK, 200, 50);
    case Scene::NoLock:
      return true;
    case Scene::Flock:
      return flock(file, LOCK_SH) == 0;
  }
  return false;
}

// "2 processes: OFDLCK shared 100-149", a POSIX lock with whose it is.
std::string OpenText(const LocalOpen& open, pid_t holder) {
  std::string text = std::to_string(open.Processes.size()) + " processes:";
  for (const auto& lock : open.Locks) {
    // A lock without a last byte runs to the end of the file, as flock's does: "0-EOF".
    text += " " + lock.Kind + (lock.Exclusive ? " exclusive " : " shared ") +
            std::to_string(lock.Start) + "-" + (lock.Last ? std::to_string(*lock.Last) : "EOF");
    if (lock.Kind == "POSIX") text += lock.Pid == holder ? " the holder's" : " another's";
  }
  return text;
}

TEST(HolderSearch, EachOpenOnceWithItsProcessesAndLocks) {
  struct Case {
    const char* What;
    Scene Set;
    std::vector<std::string> Opens;
    std::size_t HoldersDescriptors;  // found with the holder's PID alone
  };
  const Case cases[] = {
      {"one open, two descriptors", Scene::Dup, {"1 processes: OFDLCK exclusive 0-49"}, 2},
      {"one open shared with a child", Scene::Fork, {"2 processes: OFDLCK shared 100-149"}, 1},
      {"two opens of one process",
       Scene::TwoOpens,
       {"1 processes: OFDLCK exclusive 0-49", "1 processes: OFDLCK exclusive 50-99"},
       2},
      {"a process's own lock through a shared open",
       Scene::OwnLockThroughASharedOpen,
       {"2 processes: OFDLCK shared 4294967296-4294967297 POSIX exclusive 200-249 the holder's"},
       1},
      {"an open that holds nothing", Scene::NoLock, {}, 1},
      {"a lock of the whole file", Scene::Flock, {"1 processes: FLOCK shared 0-EOF"}, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    TempFolder folder;
    const std::string path = folder.PathOf("DATA.DAT");
    PutFileBytes(path, std::string(150, '.'));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    const StatIdentity file{status.st_dev, status.st_ino};
    HoldingChild holder([&](int release) { return SetUpScene(test.Set, path, release); });
    ASSERT_TRUE(holder.Took());

    const DescriptorSearch search = FindDescriptors(file, std::nullopt);
    std::vector<std::string> opens;
    for (const auto& open : OpensOf(search.Descriptors)) {
      opens.push_back(OpenText(open, holder.Pid()));
      // The holder comes first also where a forked child shares the open.
      EXPECT_EQ(open.Processes.front().Pid, holder.Pid());
    }
    // The order in which opens are found is not part of the test; the expected lists are written
    // in sorted order.
    std::sort(opens.begin(), opens.end());
    EXPECT_EQ(opens, test.Opens);

    const DescriptorSearch alone = FindDescriptors(file, holder.Pid());
    // This counts descriptors, not opens: the dup scene gives 2 for one open, the fork scene 1
    // because the child's is left out, and the scene without locks 1 although no open is listed.
    EXPECT_EQ(alone.Descriptors.size(), test.HoldersDescriptors);
    EXPECT_FALSE(alone.SomeUnseen);
    for (const auto& descriptor : alone.Descriptors) EXPECT_EQ(descriptor.Pid, holder.Pid());
  }
}

// A process gone since the search, or a descriptor closed: the search
// again says so.
TEST(HolderSearch, ASecondReadingSeesAHolderGo) {
  TempFolder folder;
  const std::string path = folder.PathOf("DATA.DAT");
  PutFileBytes(path, "");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const StatIdentity file{status.st_dev, status.st_ino};
  HoldingChild holder([&](int release) { return SetUpScene(Scene::Dup, path, release); });
  ASSERT_TRUE(holder.Took());
  auto descriptors = FindDescriptors(file, std::nullopt).Descriptors;
  ASSERT_EQ(descriptors.size(), 2u);
  // Kept to compare with: while the holder lives, reading again must leave the descriptors as they
  // were.
  const auto found = descriptors;
  EXPECT_TRUE(ReadDescriptorsAgain(descriptors, file));
  EXPECT_EQ(descriptors, found);
  holder.Release();
  EXPECT_FALSE(ReadDescriptorsAgain(descriptors, file));
}

}  // namespace
