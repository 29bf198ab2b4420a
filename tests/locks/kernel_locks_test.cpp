// Lines of the kernel's lock table, as /proc/locks and fdinfo write them.

#include "locks/kernel_locks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "locks/lock_accounting.h"

using namespace sharelock::locks;

namespace {

// Fixed texts in the form of /proc/locks and fdinfo go through the parsing of a line, the choice
// of the held locks of one file, the joining of several reads of the table, and the comparison
// with the opens found through descriptors. No real lock is taken, so each shift of the table
// between two reads can be written out exactly. The expected locks are all built for one file
// identity, Data, and the texts must name the same device and inode to count. Later tests share a
// few lock lines, which Lines numbers and ends to make up the text of a read.
struct LineCase {
  const char* Line;
  std::optional<KernelLock> Expected;
};

// Written fe:00:10952850 in the texts: the device numbers in hexadecimal, the inode in decimal.
constexpr FileIdentity Data{0xfe, 0x00, 10952850};

// An expected lock, on Data in every case. Both start and last are included, so 3 to 9 is seven
// bytes; no last means the lock runs to EOF.
KernelLock Lock(const char* kind, bool exclusive, long pid, std::uint64_t start,
                std::optional<std::uint64_t> last, bool waiting = false) {
  return {kind, exclusive, waiting, pid, Data, start, last};
}

TEST(KernelLocks, LinesOfTheTable) {
  // The parser keeps what later steps drop: a waiting lock comes back with its flag set, and a
  // lease as a lock of kind LEASE. The "lock:" prefix of fdinfo is accepted, while its other lines
  // and malformed ones give no lock at all.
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
  // Of the six lines only the first and the last count. The last has no newline after it and must
  // be read all the same.
  const char* table =
      "1: POSIX  ADVISORY  WRITE 10 fe:00:10952850 3 9\n"
      "2: OFDLCK ADVISORY  WRITE -1 fe:00:99 50 99\n"           // another file
      "3: OFDLCK ADVISORY  WRITE -1 fe:01:10952850 50 99\n"     // another device
      "4: -> OFDLCK ADVISORY  WRITE -1 fe:00:10952850 50 99\n"  // waiting
      "5: LEASE  ACTIVE    READ 12 fe:00:10952850 0 EOF\n"      // not a lock of bytes
      "6: OFDLCK ADVISORY  READ -1 fe:00:10952850 4294967296 4294967296";
  const auto locks = HeldLocks(table, Data);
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

// These have neither number nor newline, since Lines adds both. Two opens may hold this shared
// lock at once, and then the table shows two lines that differ only in their number.
constexpr const char* Mark = "OFDLCK ADVISORY  READ  -1 fe:00:10952850 4294967296 4294967297";
constexpr const char* Record = "OFDLCK ADVISORY  WRITE -1 fe:00:10952850 100 149";
// This one and the next lie on inodes 99 and 98, so they fill places in a read without ever being
// expected in a result.
constexpr const char* Elsewhere = "OFDLCK ADVISORY  WRITE -1 fe:00:99 0 0";
constexpr const char* Coming = "POSIX  ADVISORY  WRITE 12 fe:00:98 0 0";

TEST(KernelLocks, AnFdinfoTextHoldsOnlyItsOwnFilesLocks) {
  const char* fdinfo =
      "pos:\t0\nflags:\t0100002\nmnt_id:\t29\nino:\t10952850\n"
      "lock:\t1: OFDLCK ADVISORY  READ -1 fe:00:10952850 4294967296 4294967297\n"
      "lock:\t2: POSIX  ADVISORY  WRITE 12 fe:00:10952850 100 149\n"
      "lock:\t3: LEASE  ACTIVE    READ 12 fe:00:10952850 0 EOF";
  // No file is passed here, since an fdinfo text speaks of one file only. The lease is still left
  // out.
  EXPECT_EQ(HeldLocks(fdinfo),
            (std::vector<KernelLock>{Lock("OFDLCK", false, -1, 4294967296, 4294967297),
                                     Lock("POSIX", true, 12, 100, 149)}));
}

// A lock taken elsewhere between two reads of one reading shifts the table
// under the seam: the lines before it show again at the start of the next
// read, or of any read before it where many were taken. A lock dropped
// elsewhere shifts it the other way: a line is left out. Only a reading in
// one read is a true picture; a lock shown by several reads may be shown
// again, or be two equal locks. A second pass over the table shows what the
// first left out.
TEST(KernelLocks, EachLockAsOftenAsOneReadShowsIt) {
  const KernelLock mark = Lock("OFDLCK", false, -1, 4294967296, 4294967297);
  const KernelLock record = Lock("OFDLCK", true, -1, 100, 149);
  struct Case {
    const char* What;
    // Each string is what one read returned, in order; a string may end in the middle of a line.
    std::vector<std::string> Reads;
    std::vector<KernelLock> Expected;
    // Locks shown by more than one read of the same pass, each named once. Being shown by both
    // passes does not count.
    std::vector<KernelLock> InSeveralReads;
    // True only where a single read, or none, made up the whole reading.
    bool Exact;
    std::vector<std::string> SecondPass = {};
  };
  // A lock is expected as often as the read that shows it most often does. With mark and record in
  // one read and mark, record, mark in the next, the marks number two, not three. Equal marks on
  // either side of a seam count as one, since they may be one lock shown again, until a read of
  // the second pass shows both together. A line cut by a read is joined first and counts once.
  const Case cases[] = {
      {"one read: two opens' equal marks",
       {Lines(1, {Mark, Elsewhere, Mark, Record})},
       {mark, mark, record},
       {},
       true},
      {"a still table read in two",
       {Lines(1, {Elsewhere, Record}), Lines(3, {Mark, Elsewhere})},
       {record, mark},
       {},
       false},
      {"one lock taken elsewhere: the record again after the seam",
       {Lines(1, {Elsewhere, Record}), Lines(4, {Record, Mark})},
       {record, mark},
       {record},
       false},
      {"two taken: two lines again",
       {Lines(1, {Mark, Record}), Lines(4, {Mark, Record, Mark})},
       {mark, record, mark},
       {mark, record},
       false},
      {"one dropped: a line left out",
       {Lines(1, {Elsewhere, Coming}), Lines(3, {Record})},
       {record},
       {},
       false},
      {"many taken after a short read: lines of reads before it again",
       {Lines(1, {Mark, Record, Elsewhere}), Lines(4, {Elsewhere}),
        Lines(5, {Record, Coming, Elsewhere})},
       {mark, record},
       {record},
       false},
      {"many taken: lines of a read long before again",
       {Lines(1, {Mark, Record}), Lines(3, {Elsewhere, Coming}), Lines(5, {Elsewhere}),
        Lines(6, {Record, Mark})},
       {mark, record},
       {mark, record},
       false},
      {"two opens' equal marks either side of a seam, taken for one",
       {Lines(1, {Record, Mark}), Lines(3, {Mark})},
       {record, mark},
       {mark},
       false},
      {"a line cut by a read",
       {"1: " + std::string(Record).substr(0, 10),
        std::string(Record).substr(10) + "\n" + Lines(2, {Mark})},
       {record, mark},
       {},
       false},
      {"nothing read", {}, {}, {}, true},
      {"one dropped: the line the first pass left out, shown by the second",
       {Lines(1, {Elsewhere, Coming}), Lines(3, {Record})},
       {mark, record},
       {},
       false,
       {Lines(1, {Coming, Mark}), Lines(3, {Record})}},
      {"each pass shows each lock once: none in several reads",
       {Lines(1, {Record}), Lines(2, {Mark})},
       {record, mark},
       {},
       false,
       {Lines(1, {Record}), Lines(2, {Mark})}},
      {"equal marks either side of a seam, then both in one read",
       {Lines(1, {Record, Mark}), Lines(3, {Mark})},
       {record, mark, mark},
       {mark},
       false,
       {Lines(1, {Record, Mark, Mark})}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    // The views point into the strings of the cases, which must outlive the reading.
    std::vector<std::vector<std::string_view>> passes{{test.Reads.begin(), test.Reads.end()}};
    // A case without a second pass hands over one pass, not an empty second one.
    if (!test.SecondPass.empty())
      passes.emplace_back(test.SecondPass.begin(), test.SecondPass.end());
    // The locks are expected back in sorted order, so only the expected side is sorted here; the
    // cases can list theirs in table order.
    auto expected = test.Expected;
    std::sort(expected.begin(), expected.end());
    auto several = test.InSeveralReads;
    std::sort(several.begin(), several.end());
    const TableReading reading = LocksOfReading(passes, Data);
    EXPECT_EQ(reading.Locks, expected);
    EXPECT_EQ(reading.InSeveralReads, several);
    EXPECT_EQ(reading.Exact, test.Exact);
  }
}

// Whether every lock held all along is in a reading: it came in one read,
// or a read of the second pass showed each seam of the first, its two
// lines in order and each once, so that it showed every line between.
TEST(KernelLocks, EveryLockHeldAllAlongWhereTheSecondPassClosesEachSeam) {
  struct Case {
    const char* What;
    std::vector<std::string> FirstPass;
    std::vector<std::string> SecondPass;
    // Whether no lock held throughout can have been missed, which is a different question from
    // whether the reading is exact.
    bool Complete;
  };
  // A seam is the last line of one read and the first of the next. For Record and Mark, a
  // second-pass read with Record, Mark, Coming closes it; Mark before Record, or Mark twice, does
  // not. Where both lines of the seam are Record, seeing it once or not at all in the second pass
  // is enough, but twice means there may be two such locks. A line cut between reads leaves the
  // reading incomplete even if the second pass shows it whole.
  const Case cases[] = {
      {"one read", {Lines(1, {Elsewhere, Record})}, {}, true},
      {"two reads, no second pass", {Lines(1, {Elsewhere}), Lines(2, {Record})}, {}, false},
      {"the seam inside a read of the second pass",
       {Lines(1, {Elsewhere, Record}), Lines(3, {Mark, Coming})},
       {Lines(2, {Record, Mark, Coming})},
       true},
      {"the line a seam left out, shown by the second pass",
       {Lines(1, {Elsewhere, Coming}), Lines(3, {Record})},
       {Lines(2, {Coming, Mark, Record})},
       true},
      {"a read that begins with the line the one before ended with",
       {Lines(1, {Elsewhere, Record}), Lines(2, {Record, Mark})},
       {Lines(2, {Record, Mark})},
       true},
      {"the same, the line gone by the second pass",
       {Lines(1, {Elsewhere, Record}), Lines(2, {Record, Mark})},
       {Lines(1, {Elsewhere, Mark})},
       true},
      {"the same, where the line shows twice in the second pass: two alike",
       {Lines(1, {Elsewhere, Record}), Lines(2, {Record, Mark})},
       {Lines(1, {Record, Record})},
       false},
      {"the second pass split at the same seam",
       {Lines(1, {Elsewhere, Record}), Lines(3, {Mark, Coming})},
       {Lines(1, {Elsewhere, Record}), Lines(3, {Mark, Coming})},
       false},
      {"the seam's lines in the wrong order",
       {Lines(1, {Elsewhere, Record}), Lines(3, {Mark})},
       {Lines(1, {Mark, Record})},
       false},
      {"a line of the seam twice in the second pass: not told apart",
       {Lines(1, {Coming, Record}), Lines(3, {Mark})},
       {Lines(1, {Record, Mark, Mark})},
       false},
      {"a line cut between two reads",
       {"1: " + std::string(Record).substr(0, 10),
        std::string(Record).substr(10) + "\n" + Lines(2, {Mark})},
       {Lines(1, {Record, Mark})},
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    std::vector<std::vector<std::string_view>> passes{
        {test.FirstPass.begin(), test.FirstPass.end()}};
    if (!test.SecondPass.empty()) {
      passes.emplace_back(test.SecondPass.begin(), test.SecondPass.end());
    }
    EXPECT_EQ(LocksOfReading(passes, Data).Complete, test.Complete);
  }
}

// Which of the table's locks on the file no descriptor found accounts for.
TEST(KernelLocks, TheTablesLocksThatNoFoundOpenHolds) {
  const KernelLock mark = Lock("OFDLCK", false, -1, 4294967296, 4294967297);
  const KernelLock record = Lock("OFDLCK", true, -1, 100, 149);
  const KernelLock own = Lock("POSIX", true, 77, 200, 249);
  // An open found through descriptors: the processes that share it, then the locks it holds. This
  // one holds both locks, the next only the mark.
  const LocalOpen copy{{{4321, "sharelock A", "tester"}}, {mark, record}};
  const LocalOpen markOnly{{{4322, "sharelock B", "tester"}}, {mark}};
  struct Case {
    const char* What;
    std::vector<KernelLock> Table;
    // The opens found before the table was read and those found after it; a lock known from either
    // one is accounted for.
    std::vector<LocalOpen> Before;
    std::vector<LocalOpen> After;
    std::vector<KernelLock> Expected;
  };
  // Equal locks are counted, not just looked up: two marks in the table against one in the found
  // open leave one over. What is left over is named once however often it occurs, so two records
  // and two marks with no open found give one of each. A record held only before or only after the
  // reading leaves nothing over, whether or not the table still shows it.
  const Case cases[] = {
      {"all found", {mark, record}, {copy}, {copy}, {}},
      {"an unseen open's equal mark beside a found one",
       {mark, record, mark},
       {copy},
       {copy},
       {mark}},
      {"a lock taken by a found open during the reading", {mark, record}, {markOnly}, {copy}, {}},
      {"a lock dropped by a found open during the reading", {mark}, {copy}, {markOnly}, {}},
      {"an unseen process's own lock", {mark, own}, {markOnly}, {markOnly}, {own}},
      {"an unseen holder's locks once each", {record, record, mark, mark}, {}, {}, {mark, record}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    auto unaccounted = Unaccounted(test.Table, test.Before, test.After);
    auto expected = test.Expected;
    // The order of what is left over is not tested, so both sides are sorted.
    std::sort(unaccounted.begin(), unaccounted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unaccounted, expected);
  }
}

}  // namespace
