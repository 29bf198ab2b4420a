// The data file's vocabulary: the letters of the open modes and where each
// record's bytes lie.

#include "platform/files/data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace sharelock::files;

namespace {

// The first letter is the access and the second what others are denied, so "RW" reads and denies
// writing, while "WR" writes and denies reading.
TEST(DataFile, EachModeByItsTwoLetters) {
  struct Row {
    const char* Letters;
    FileAccess Access;
    FileDeny Deny;
  };
  // The order matters: access R, W, E, and within each the locks R, W, E, S. AllOpenModes is
  // compared with it position by position.
  const Row rows[] = {
      {"RR", FileAccess::Read, FileDeny::Read},
      {"RW", FileAccess::Read, FileDeny::Write},
      {"RE", FileAccess::Read, FileDeny::ReadWrite},
      {"RS", FileAccess::Read, FileDeny::None},
      {"WR", FileAccess::Write, FileDeny::Read},
      {"WW", FileAccess::Write, FileDeny::Write},
      {"WE", FileAccess::Write, FileDeny::ReadWrite},
      {"WS", FileAccess::Write, FileDeny::None},
      {"ER", FileAccess::ReadWrite, FileDeny::Read},
      {"EW", FileAccess::ReadWrite, FileDeny::Write},
      {"EE", FileAccess::ReadWrite, FileDeny::ReadWrite},
      {"ES", FileAccess::ReadWrite, FileDeny::None},
  };
  EXPECT_EQ(AccessLetterChoices(), "RWE");
  EXPECT_EQ(LockLetterChoices(), "RWES");
  // Must be fatal, because the loop indexes AllOpenModes by the rows of this table.
  ASSERT_EQ(AllOpenModes().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.Letters);
    const OpenMode mode{row.Access, row.Deny};
    EXPECT_EQ(ModeOfLetters(row.Letters), mode);
    EXPECT_EQ(ModeLetters(mode), row.Letters);
    EXPECT_EQ(AllOpenModes()[i], mode);
  }
}

TEST(DataFile, AnythingButTwoKnownUpperCaseLettersNamesNoMode) {
  // Covers wrong lengths, lower and mixed case, letters in each other's place ("SE": S is no
  // access letter), unknown letters and blanks.
  for (const char* letters : {"", "E", "ESS", "es", "Es", "SE", "XS", "EX", "E ", " S"}) {
    EXPECT_EQ(ModeOfLetters(letters), std::nullopt) << '"' << letters << '"';
  }
}

// Records count from 1 and bytes from 0: record 3 starts at (3 - 1) * 50 = 100 and ends at 149.
TEST(DataFile, RecordsAndTheirBytes) {
  static_assert(RecordLength == 50 && DataFileNumber == 12);
  EXPECT_EQ(RecordStart(1), 0u);
  EXPECT_EQ(RecordLast(1), 49u);
  EXPECT_EQ(RecordStart(3), 100u);
  EXPECT_EQ(RecordLast(3), 149u);
  struct ByteRow {
    std::uint64_t Byte, Record;
    bool Starts;
  };
  // Both sides of a boundary: byte 49 still belongs to record 1, and byte 50 begins record 2.
  for (const ByteRow& row :
       {ByteRow{0, 1, true}, ByteRow{49, 1, false}, ByteRow{50, 2, true}, ByteRow{149, 3, false}}) {
    EXPECT_EQ(RecordOfByte(row.Byte), row.Record) << row.Byte;
    EXPECT_EQ(StartsRecord(row.Byte), row.Starts) << row.Byte;
  }
  struct SizeRow {
    std::uint64_t Size, Whole, Over, Touched;
  };
  // A size need not be a multiple of 50: 101 bytes hold 2 whole records and 1 byte over, which
  // touches a third.
  for (const SizeRow& row :
       {SizeRow{0, 0, 0, 0}, SizeRow{1, 0, 1, 1}, SizeRow{50, 1, 0, 1}, SizeRow{101, 2, 1, 3}}) {
    EXPECT_EQ(WholeRecords(row.Size), row.Whole) << row.Size;
    EXPECT_EQ(BytesOverRecords(row.Size), row.Over) << row.Size;
    EXPECT_EQ(RecordsTouched(row.Size), row.Touched) << row.Size;
  }
}

}  // namespace
