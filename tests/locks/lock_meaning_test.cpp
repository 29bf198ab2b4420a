// What a locked range means to the program, and the Open command's letters
// for the marks of each of the twelve open modes.

#include "locks/lock_meaning.h"

#include <gtest/gtest.h>

#include "platform/files/reserved_bytes.h"

using namespace sharelock::locks;
using namespace sharelock::files;

namespace {

// One row of the range table: the bytes Start to Last, both inclusive, where an empty Last stands
// for a lock that runs to the end of any file. The numbers after What default to 0, because the
// loop checks them just for Records and Marks; Foreign and Gate rows leave them out.
struct RangeCase {
  const char* Name;
  std::uint64_t Start;
  std::optional<std::uint64_t> Last;
  bool Exclusive;
  RangeMeaning What;
  std::int64_t FirstRecord = 0;
  std::int64_t LastRecord = 0;
  // One bit for each mark byte: M to M + 3 together give 15, and M + 3 alone gives
  // DeniesWriteMark.
  unsigned Marks = 0;
};

TEST(LockMeaning, Ranges) {
  // The first byte after the records, where the four mark bytes begin. Record n covers bytes 50(n
  // - 1) to 50n - 1, so record 85899345 ends at M - 47. The 46 bytes from M - 46 to M - 1 are too
  // few for another record, so a lock on them is Foreign.
  constexpr std::uint64_t M = RecordSpaceEnd;
  const RangeCase cases[] = {
      {"record 1", 0, 49, true, RangeMeaning::Records, 1, 1},
      {"record 2 shared", 50, 99, false, RangeMeaning::Records, 2, 2},
      {"records 2 and 3 joined", 50, 149, true, RangeMeaning::Records, 2, 3},
      {"a record cut short by 2^32", M - 46, M - 1, true, RangeMeaning::Foreign},
      {"record 85899345", 85899344ULL * 50, 85899345ULL * 50 - 1, true, RangeMeaning::Records,
       85899345, 85899345},
      {"off the record grid", 3, 9, true, RangeMeaning::Foreign},
      {"one byte short", 0, 48, true, RangeMeaning::Foreign},
      {"to the end of any file", 0, std::nullopt, true, RangeMeaning::Foreign},
      {"across 2^32", M - 50, M, true, RangeMeaning::Foreign},
      {"has read", M, M, false, RangeMeaning::Marks, 0, 0, HasReadMark},
      {"read and write joined", M, M + 1, false, RangeMeaning::Marks, 0, 0,
       HasReadMark | HasWriteMark},
      {"all four", M, M + 3, false, RangeMeaning::Marks, 0, 0, 15},
      {"denies write", M + 3, M + 3, false, RangeMeaning::Marks, 0, 0, DeniesWriteMark},
      {"a mark held exclusively", M, M, true, RangeMeaning::Foreign},
      {"past the marks", M + 3, M + 4, false, RangeMeaning::Foreign},
      {"between marks and gate", M + 5, M + 5, false, RangeMeaning::Foreign},
      {"gate exclusive", GateByte, GateByte, true, RangeMeaning::Gate},
      {"gate shared", GateByte, GateByte, false, RangeMeaning::Gate},
      {"gate and more", GateByte, GateByte + 1, true, RangeMeaning::Foreign},
      {"the lock-support test byte", LockSupportTestByte, LockSupportTestByte, true,
       RangeMeaning::Foreign},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    const Meaning meaning = MeaningOf(test.Start, test.Last, test.Exclusive);
    EXPECT_EQ(meaning.What, test.What);
    // A joined lock gives a span of records: bytes 50 to 149 are records 2 to 3.
    if (test.What == RangeMeaning::Records) {
      EXPECT_EQ(meaning.FirstRecord, test.FirstRecord);
      EXPECT_EQ(meaning.LastRecord, test.LastRecord);
    }
    if (test.What == RangeMeaning::Marks) {
      EXPECT_EQ(meaning.Marks, test.Marks);
    }
  }
}

struct LettersCase {
  unsigned Marks;
  const char* Letters;
};

// The Has marks choose the Access letter and the Denies marks the Lock letter: read gives R, write
// W, both E. With nothing denied the lock is S; with no access mark the access is a question mark.
TEST(LockMeaning, MarksAsTheOpenCommandsLetters) {
  const LettersCase cases[] = {
      {HasReadMark | DeniesReadMark, "Access=R Lock=R"},
      {HasReadMark | DeniesWriteMark, "Access=R Lock=W"},
      {HasReadMark | DeniesReadMark | DeniesWriteMark, "Access=R Lock=E"},
      {HasReadMark, "Access=R Lock=S"},
      {HasWriteMark | DeniesReadMark, "Access=W Lock=R"},
      {HasWriteMark | DeniesWriteMark, "Access=W Lock=W"},
      {HasWriteMark | DeniesReadMark | DeniesWriteMark, "Access=W Lock=E"},
      {HasWriteMark, "Access=W Lock=S"},
      {HasReadMark | HasWriteMark | DeniesReadMark, "Access=E Lock=R"},
      {HasReadMark | HasWriteMark | DeniesWriteMark, "Access=E Lock=W"},
      {15, "Access=E Lock=E"},
      {HasReadMark | HasWriteMark, "Access=E Lock=S"},
      {DeniesWriteMark, "Access=? Lock=W"},  // no access mark: not the program's open
  };
  for (const auto& test : cases) {
    // No trace names the row here, so the marks' number is printed to tell which one failed.
    EXPECT_EQ(LettersText(test.Marks), test.Letters) << test.Marks;
  }
}

}  // namespace
