#pragma once

// The data file as all three programs speak of it: records of 50 bytes
// numbered from 1, open as file number 12, with one of twelve open modes
// that the user names by two letters. Record n of length L lies at bytes
// (n-1)*L to n*L-1; records end below 2^32, where the layer's own
// bookkeeping bytes begin (reserved_bytes.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/byte_range.h"

namespace sharelock::files {

inline constexpr int DataFileNumber = 12;
inline constexpr int RecordLength = 50;

enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };

// What other opens are denied.
enum class FileDeny { ReadWrite = 1, Write = 2, Read = 3, None = 4 };

struct OpenMode {
  FileAccess Access;
  FileDeny Deny;
  bool operator==(const OpenMode&) const = default;
};

// The Open command's letters: access R, W or E (read/write), then the lock
// letter R, W, E (both denied) or S (shared: none denied).
struct AccessLetter {
  char Letter;
  FileAccess Access;
};
struct LockLetter {
  char Letter;
  FileDeny Deny;
};
inline constexpr std::array<AccessLetter, 3> AccessLetters{{
    {'R', FileAccess::Read},
    {'W', FileAccess::Write},
    {'E', FileAccess::ReadWrite},
}};
inline constexpr std::array<LockLetter, 4> LockLetters{{
    {'R', FileDeny::Read},
    {'W', FileDeny::Write},
    {'E', FileDeny::ReadWrite},
    {'S', FileDeny::None},
}};

// Every access letter, "RWE", and every lock letter, "RWES".
std::string AccessLetterChoices();
std::string LockLetterChoices();

char LetterOf(FileAccess access);
char LetterOf(FileDeny deny);

// "ES" for read/write shared.
std::string ModeLetters(OpenMode mode);

// The mode of two upper-case letters; nothing for anything else.
std::optional<OpenMode> ModeOfLetters(std::string_view letters);

// The twelve modes in the letters' order: access R, W, E, each with lock R,
// W, E, S.
const std::array<OpenMode, 12>& AllOpenModes();

// Bytes of records of RecordLength, numbered from 1.
constexpr std::uint64_t RecordStart(std::uint64_t record) { return (record - 1) * RecordLength; }
constexpr std::uint64_t RecordLast(std::uint64_t record) { return record * RecordLength - 1; }
constexpr std::uint64_t RecordOfByte(std::uint64_t byte) { return byte / RecordLength + 1; }
constexpr bool StartsRecord(std::uint64_t byte) { return byte % RecordLength == 0; }

// A file of `size` bytes: its whole records, the bytes past them, and the
// records it has at least one byte of.
constexpr std::uint64_t WholeRecords(std::uint64_t size) { return size / RecordLength; }
constexpr std::uint64_t BytesOverRecords(std::uint64_t size) { return size % RecordLength; }
constexpr std::uint64_t RecordsTouched(std::uint64_t size) {
  return (size + RecordLength - 1) / RecordLength;
}

// The bytes of `record` in a file of records of `recordLength`; 63 when it
// is below 1 or ends past 32 bits.
ByteRange RecordBytes(std::int32_t record, int recordLength);

}  // namespace sharelock::files
