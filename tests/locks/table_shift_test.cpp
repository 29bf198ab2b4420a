// As an ordinary user, root's holder is seen only through the kernel's
// table. Run alone: other tests' locks would shift the table too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "locks/kernel_locks.h"
#include "tests/locks/lister_run.h"
#include "tests/locks/other_files_locks.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/one_processor.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::locks;
using namespace sharelock::test_support;

namespace {

using nlohmann::json;

// The lines of the kernel's lock table now.
std::size_t TableLines() {
  const std::string table = ProcFileText("/proc/locks");
  return static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
}

// As an ordinary user, root's holder is seen only through the kernel's
// table, which then comes in many reads; a lock taken and dropped without
// end ahead of the holder's lines shifts the table between two reads, so
// that a seam leaves one of them out. A listing shows every record, or says
// that it may have left some out; where nothing else on the machine moves
// the table by many lines at once, one listing of three shows every record
// (a single reading left about one lock in a thousand out).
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
  OneProcessor processor;
  ASSERT_TRUE(processor.Pinned());
  HoldingChild holder([&](int) {
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    for (int record = 0; record < Records; ++record) {
      if (!Take(file, F_OFD_SETLK, F_WRLCK, off_t{100} * record, 50)) return false;
    }
    return true;
  });
  OtherFilesLocks others(folder.Path());
  processor.End();
  ASSERT_TRUE(holder.Took());

  std::vector<std::size_t> lines;
  for (int look = 0; look < 5; ++look) lines.push_back(TableLines());
  const auto [fewest, most] = std::minmax_element(lines.begin(), lines.end());
  bool whole = false;
  std::vector<std::size_t> listed;
  for (int listing = 0; listing < 3 && !whole; ++listing) {
    const ProgramRun run = RunProgram(AsOrdinaryUser({ListerBinary(), "--json", path}));
    if (CouldNotStart(run)) GTEST_SKIP() << "nobody may not run the lister where it was built";
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const json answer = json::parse(run.Out);
    listed.push_back(answer["lockedRecords"].size());
    whole = listed.back() == Records;
    if (listed.back() != Records) {
      EXPECT_NE(answer["notes"].dump().find("may have left out"), std::string::npos)
          << listed.back() << " records listed with no word of any left out: " << answer.dump();
    }
  }
  if (!whole && *most - *fewest > 10) {
    GTEST_SKIP() << "the machine's lock table moves by " << *most - *fewest
                 << " lines at once: this test needs it still but for its own changer";
  }
  EXPECT_TRUE(whole) << ::testing::PrintToString(listed);
}

}  // namespace
