/*
 * Translates open modes to and from their two letters and finds where a record lies. The letter
 * functions all walk AccessLetters and LockLetters, so a changed letter needs changing only in
 * those tables.
 */
#include "platform/files/data_file.h"

#include "platform/files/error_numbers.h"
#include "platform/files/reserved_bytes.h"
#include "platform/run_error.h"

namespace sharelock::files {

std::string AccessLetterChoices() {
  std::string letters;
  for (const auto& row : AccessLetters) letters += row.Letter;
  return letters;
}

std::string LockLetterChoices() {
  std::string letters;
  for (const auto& row : LockLetters) letters += row.Letter;
  return letters;
}

char LetterOf(FileAccess access) {
  for (const auto& row : AccessLetters) {
    if (row.Access == access) return row.Letter;
  }
  return '?';
}

char LetterOf(FileDeny deny) {
  for (const auto& row : LockLetters) {
    if (row.Deny == deny) return row.Letter;
  }
  return '?';
}

std::string ModeLetters(OpenMode mode) { return {LetterOf(mode.Access), LetterOf(mode.Deny)}; }

// The length check comes first, as both characters are indexed below. "ES" gives ReadWrite with
// None; "es" matches no row.
std::optional<OpenMode> ModeOfLetters(std::string_view letters) {
  if (letters.size() != 2) return std::nullopt;
  for (const auto& access : AccessLetters) {
    for (const auto& lock : LockLetters) {
      if (letters[0] == access.Letter && letters[1] == lock.Letter)
        return OpenMode{access.Access, lock.Deny};
    }
  }
  return std::nullopt;
}

const std::array<OpenMode, 12>& AllOpenModes() {
  // Sized for 3 access rows times 4 lock rows; a row added to either table would overrun it. "WS"
  // lands at 1*4+3 = 7.
  static const std::array<OpenMode, 12> modes = [] {
    std::array<OpenMode, 12> all{};
    std::size_t i = 0;
    for (const auto& access : AccessLetters) {
      for (const auto& lock : LockLetters) all[i++] = {access.Access, lock.Deny};
    }
    return all;
  }();
  return modes;
}

// Widened to 64 bits before multiplying, so the product cannot wrap: record 3 of length 50 starts
// at 100 and ends at 150. End is exclusive, so a record may end exactly at RecordSpaceEnd.
ByteRange RecordBytes(std::int32_t record, int recordLength) {
  if (record < 1) RaiseError(BadRecordNumber);
  const auto length = static_cast<std::uint64_t>(recordLength);
  const ByteRange range{(static_cast<std::uint64_t>(record) - 1) * length, length};
  if (range.End() > RecordSpaceEnd) RaiseError(BadRecordNumber);
  return range;
}

}  // namespace sharelock::files
