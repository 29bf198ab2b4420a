// Lines of the kernel's lock table, as /proc/locks and fdinfo write them.

#include "locks/kernel_locks.h"

#include <gtest/gtest.h>

#include "locks/lock_accounting.h"

namespace {

struct LineCase {
  const char* Line;
  std::optional<KernelLock> Expected;
};

constexpr FileIdentity Data{0xfe, 0x00, 10952850};

KernelLock Lock(const char* kind, bool exclusive, long pid, std::uint64_t start,
                std::optional<std::uint64_t> last, bool waiting = false) {
  return {kind, exclusive, waiting, pid, Data, start, last};
}

TEST(KernelLocks, LinesOfTheTable) {
  const LineCase cases[] = {
      {"1: POSIX  ADVISORY  WRITE 21943 fe:00:10952850 3 9", Lock("POSIX", true, 21943, 3, 9)},
      {"2: OFDLCK ADVISORY  READ -1 fe:00:10952850 4294967296 4294967297",
       Lock("OFDLCK", false, -1, 4294967296, 4294967297)},
      {"lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:10952850 50 99",
       Lock("OFDLCK", true, -1, 50, 99)},
      {"3: FLOCK  ADVISORY  WRITE 77 fe:00:10952850 0 EOF",
       Lock("FLOCK", true, 77, 0, std::nullopt)},
      {"4: -> POSIX  ADVISORY  WRITE 80 fe:00:10952850 0 49", Lock("POSIX", true, 80, 0, 49, true)},
      {"5: LEASE  ACTIVE    READ 81 fe:00:10952850 0 EOF",
       Lock("LEASE", false, 81, 0, std::nullopt)},
      {"", std::nullopt},
      {"pos:\t0", std::nullopt},
      {"flags:\t02100002", std::nullopt},
      {"1: POSIX  ADVISORY  WRITE 21943 fe:00:10952850 9 3",
       std::nullopt},  // ends before it starts
      {"1: POSIX  ADVISORY  WRITE 21943 fe:00 3 9", std::nullopt},
      {"1: POSIX  ADVISORY  WRITE x fe:00:10952850 3 9", std::nullopt},
      {"1: POSIX  ADVISORY  BOTH 1 fe:00:10952850 3 9", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Line);
    EXPECT_EQ(ParseLockLine(test.Line), test.Expected);
  }
}

TEST(KernelLocks, OnlyHeldLocksOfTheFileCount) {
  const char* table =
      "1: POSIX  ADVISORY  WRITE 10 fe:00:10952850 3 9\n"
      "2: OFDLCK ADVISORY  WRITE -1 fe:00:99 50 99\n"           // another file
      "3: OFDLCK ADVISORY  WRITE -1 fe:01:10952850 50 99\n"     // another device
      "4: -> OFDLCK ADVISORY  WRITE -1 fe:00:10952850 50 99\n"  // waiting
      "5: LEASE  ACTIVE    READ 12 fe:00:10952850 0 EOF\n"      // not a lock of bytes
      "6: OFDLCK ADVISORY  READ -1 fe:00:10952850 4294967296 4294967296";
  const auto locks = LocksOnFile(table, Data);
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0], Lock("POSIX", true, 10, 3, 9));
  EXPECT_EQ(locks[1], Lock("OFDLCK", false, -1, 4294967296, 4294967296));
}

// Lines of /proc/locks by their place in one walk of the table; the kernel
// numbers each walk's lines by their place.
std::string Lines(int first, std::initializer_list<const char*> locks) {
  std::string text;
  for (const char* lock : locks) text += std::to_string(first++) + ": " + lock + "\n";
  return text;
}

constexpr const char* Mark = "OFDLCK ADVISORY  READ  -1 fe:00:10952850 4294967296 4294967297";
constexpr const char* Record = "OFDLCK ADVISORY  WRITE -1 fe:00:10952850 100 149";
constexpr const char* Elsewhere = "OFDLCK ADVISORY  WRITE -1 fe:00:99 0 0";
constexpr const char* Coming = "POSIX  ADVISORY  WRITE 12 fe:00:98 0 0";

// A lock taken or dropped elsewhere between two walks of one reading shifts
// the table under the seam: a line of the file shows twice or not at all.
TEST(KernelLocks, ReadingsSettleWhatTheSeamsRepeatOrLeaveOut) {
  const KernelLock mark = Lock("OFDLCK", false, -1, 4294967296, 4294967297);
  const KernelLock record = Lock("OFDLCK", true, -1, 100, 149);
  struct Case {
    const char* What;
    std::vector<TableReading> Readings;
    std::vector<KernelLock> Expected;
  };
  const Case cases[] = {
      {"one walk: two opens' equal marks",
       {{Lines(1, {Mark, Elsewhere, Mark, Record})}},
       {mark, mark, record}},
      {"the record repeated at the seam of every reading",
       {{Lines(1, {Elsewhere, Record}), Lines(3, {Record, Mark})},
        {Lines(1, {Coming, Elsewhere, Record}), Lines(4, {Record, Mark})},
        {Lines(1, {Elsewhere, Record}), Lines(3, {Record, Mark})}},
       {record, mark}},
      {"the record left out at the seam of one reading",
       {{Lines(1, {Elsewhere, Coming}), Lines(3, {Mark})},
        {Lines(1, {Elsewhere, Record}), Lines(3, {Mark})}},
       {mark, record}},
      {"two equal marks in one walk, one of them repeated in the next",
       {{Lines(1, {Mark, Mark}), Lines(3, {Mark, Record})},
        {Lines(1, {Coming, Mark, Mark}), Lines(4, {Record})}},
       {mark, mark, record}},
      {"a still table: two opens' equal marks either side of the seam",
       {{Lines(1, {Elsewhere, Mark}), Lines(3, {Mark})},
        {Lines(1, {Elsewhere, Mark}), Lines(3, {Mark})}},
       {mark, mark}},
      {"nothing read", {}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    EXPECT_EQ(SettledLocks(test.Readings, Data), test.Expected);
  }
}

// The listing's accounting of a copy's open, its mode and its record, from
// readings before and after the search whose seams both repeat its record:
// nothing is left for a process that may not be looked at.
TEST(KernelLocks, ARepeatedLineIsNotAnotherHoldersLock) {
  const KernelLock mark = Lock("OFDLCK", false, -1, 4294967296, 4294967297);
  const KernelLock record = Lock("OFDLCK", true, -1, 100, 149);
  const std::vector<TableReading> before{
      {Lines(1, {Elsewhere, Record}), Lines(3, {Record, Mark})},
      {Lines(1, {Coming, Elsewhere, Record}), Lines(4, {Record, Mark})}};
  const std::vector<TableReading> after{{Lines(1, {Coming, Elsewhere}), Lines(3, {Record, Mark})},
                                        {Lines(1, {Elsewhere, Record}), Lines(3, {Record, Mark})}};
  const std::vector<LocalOpen> found{{{{4321, "sharelock A", "tester"}}, {record, mark}}};
  EXPECT_TRUE(Unaccounted(SettledLocks(before, Data), SettledLocks(after, Data), found).empty());

  // The same readings with the copy out of sight: its locks, once each.
  EXPECT_EQ(Unaccounted(SettledLocks(before, Data), SettledLocks(after, Data), {}),
            (std::vector<KernelLock>{record, mark}));
}

}  // namespace
