// Lines of the kernel's lock table, as /proc/locks and fdinfo write them.

#include "locks/kernel_locks.h"

#include <gtest/gtest.h>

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

}  // namespace
