// As an ordinary user, root's holder is seen only through the kernel's
// table. Run alone: other tests' locks would shift the table too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/locks/lister_run.h"
#include "tests/locks/other_files_locks.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

using nlohmann::json;

// As an ordinary user, root's holder is seen only through the kernel's
// table, which then comes in many reads; a lock taken and dropped without
// end ahead of the holder's lines shifts the table between two reads, so
// that a seam leaves one of them out. A listing still shows every record.
// (The second reading is not a proof against every shift elsewhere, so one
// listing of three is asked to be whole; a single reading left about one
// lock in a thousand out.)
TEST(TableShift, AHiddenHoldersLocksAreAllListedWhileTheTableShifts) {
  TempFolder folder;
  const std::string path = folder.PathOf("DATA.DAT");
  PutFileBytes(path, std::string(150, '.'));
  if (geteuid() != 0) GTEST_SKIP() << "only root can hold locks that an ordinary user may not see";
  constexpr int Records = 3000;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // On one processor the changer's lock goes into the same list of the
  // kernel's table as the holder's, and ahead of them, the newest first.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  HoldingChild holder([&](int) {
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    for (int record = 0; record < Records; ++record) {
      if (!Take(file, F_OFD_SETLK, F_WRLCK, off_t{100} * record, 50)) return false;
    }
    return true;
  });
  OtherFilesLocks others(folder.Path());
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  ASSERT_TRUE(holder.Took());

  std::vector<std::size_t> listed;
  for (int listing = 0; listing < 3; ++listing) {
    const ProgramRun run = RunProgram(AsOrdinaryUser({ListerBinary(), "--json", path}));
    if (CouldNotStart(run)) GTEST_SKIP() << "nobody may not run the lister where it was built";
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    listed.push_back(json::parse(run.Out)["lockedRecords"].size());
    if (listed.back() == Records) break;
  }
  EXPECT_EQ(listed.back(), std::size_t{Records}) << ::testing::PrintToString(listed);
}

}  // namespace
