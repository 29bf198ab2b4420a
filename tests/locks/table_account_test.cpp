// A reading of the kernel's lock table made in several reads, while the
// table changed elsewhere, can leave a lock out, or show one again. The
// bytes that neither the reading nor a found open shows a lock on are then
// lock-tested, so that a lock that is held is never missing; a reading in
// one read is a true picture and costs no test. A shared lock of a found
// open in a reading of several reads, where processes are hidden, is a
// doubt: a hidden open may hold an equal one, shown again or left out. A
// lock test through the found open, where it may be borrowed, settles it.
// Where one process's holdings alone are asked for, the others' locks that
// the reading shows are not left out, though they are not listed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "locks/lock_accounting.h"
#include "platform/files/descriptor.h"
#include "platform/files/reserved_bytes.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::locks;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

TEST(TableAccount, WhatAReadingLeftOutAFoundOpenOrALockTestShows) {
  TempFolder folder;
  const std::string path = folder.PathOf("table.dat");
  PutFileBytes(path, std::string(500, '.'));
  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(copy.Lock(2), 0);

  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  ASSERT_EQ(fstat(file.Get(), &status), 0);
  const StatIdentity onDisk{status.st_dev, status.st_ino};
  const auto found = FindDescriptors(onDisk, copy.Pid()).Descriptors;
  const auto opens = OpensOf(found);
  ASSERT_EQ(opens.size(), 1u);
  // The copy's locks as the table shows them: its access and sharing marks
  // (read and write joined), and record 2.
  auto locks = opens[0].Locks;
  ASSERT_EQ(locks.size(), 3u);
  std::sort(locks.begin(), locks.end(),
            [](const KernelLock& a, const KernelLock& b) { return a.Start < b.Start; });
  const KernelLock record = locks[0];
  const KernelLock access = locks[1];
  const KernelLock denial = locks[2];
  ASSERT_EQ(record.Start, 50u);
  ASSERT_EQ(access.Start, HasReadMarker);
  ASSERT_EQ(denial.Start, DeniesWriteMarker);

  // Found or not, hidden processes or not; what several reads showed.
  struct Case {
    const char* What;
    std::vector<KernelLock> Read;
    bool Exact;
    bool OpenFound;
    std::vector<FoundLock> LeftOut;
    std::vector<KernelLock> InSeveralReads = {};
    bool Hidden = false;
    std::vector<KernelLock> Doubtful = {};
    bool Borrow = false;
    std::optional<KernelLock> AlsoHeldByAnOpenNotFound = std::nullopt;
    std::optional<long> OnlyProcess = std::nullopt;  // whose holdings alone are asked for
  };
  const Case cases[] = {
      {"one read, trusted whole", {access, denial}, true, false, {}},
      {"several reads, the record left out", {access, denial}, false, false, {{50, 99, true}}},
      {"several reads, a mark left out",
       {record, access},
       false,
       false,
       {{DeniesWriteMarker, DeniesWriteMarker, false}}},
      {"several reads, nothing left out", {record, access, denial}, false, false, {}},
      {"several reads, all left out, the open found", {}, false, true, {}},
      {"a found open's shared lock in two reads, some processes hidden",
       {record, access, denial},
       false,
       true,
       {},
       {access, record},
       true,
       {access}},
      {"the same, the open borrowed: a lock test finds no other open on those bytes",
       {record, access, denial},
       false,
       true,
       {},
       {access},
       true,
       {},
       true},
      {"the same, another open holding the access marks as well",
       {record, access, denial},
       false,
       true,
       {},
       {access},
       true,
       {access},
       true,
       access},
      {"a found open's shared lock shown once, another open's equal one left out",
       {record, access, denial},
       false,
       true,
       {},
       {},
       true,
       {denial},
       true,
       denial},
      {"one read, some processes hidden", {record, access, denial}, true, true, {}, {}, true, {}},
      {"the same, nothing hidden", {record, access, denial}, false, true, {}, {access}, false, {}},
      {"the same, the open not found: the lock is the hidden one's",
       {record, access, denial},
       false,
       false,
       {},
       {access},
       true,
       {}},
      // This process holds none of the copy's locks.
      {.What = "one process's holdings, several reads, the others' locks shown",
       .Read = {record, access, denial},
       .Exact = false,
       .OpenFound = false,
       .LeftOut = {},
       .OnlyProcess = getpid()},
      {.What = "one process's holdings, several reads, another's record left out",
       .Read = {access, denial},
       .Exact = false,
       .OpenFound = false,
       .LeftOut = {{50, 99, true}},
       .OnlyProcess = getpid()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    const Descriptor other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (const auto& lock = test.AlsoHeldByAnOpenNotFound) {
      ASSERT_TRUE(Take(other.Get(), F_OFD_SETLK, F_RDLCK, static_cast<off_t>(lock->Start),
                       static_cast<off_t>(*lock->Last - lock->Start + 1)));
    }
    const TableQuestion question{
        record.File, onDisk,     test.OnlyProcess,
        true,        file.Get(), std::chrono::steady_clock::now() + std::chrono::seconds(30),
        test.Hidden, test.Borrow};
    const TableAccount account =
        AccountForReading(question, {test.Read, test.InSeveralReads, test.Exact, test.Exact},
                          test.OpenFound ? found : std::vector<FoundDescriptor>{},
                          test.OpenFound ? opens : std::vector<LocalOpen>{});
    EXPECT_EQ(account.LeftOut, test.LeftOut);
    EXPECT_FALSE(account.LeftOutCut);
    EXPECT_EQ(account.Doubtful, test.Doubtful);
  }
}

}  // namespace
