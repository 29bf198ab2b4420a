/*
 * Classifies a locked byte range by where it lies and how it is locked, and turns a set of mark
 * bits into letters or names. The bits that MeaningOf gathers are the ones that LettersOfMarks,
 * LettersText and MarkNames take. Nothing is kept between calls, so the functions may be called in
 * any order.
 */
#include "locks/lock_meaning.h"

#include "platform/files/data_file.h"
#include "platform/files/reserved_bytes.h"

using namespace sharelock::files;

namespace sharelock::locks {

Meaning MeaningOf(std::uint64_t start, std::optional<std::uint64_t> last, bool exclusive) {
  Meaning meaning;
  // A lock to the end of any file stays Foreign wherever it starts, even on a record's first byte.
  if (!last) return meaning;
  if (*last < RecordSpaceEnd) {
    // Both ends must fall on record borders; a range that begins or stops inside a record stays
    // Foreign.
    if (StartsRecord(start) && StartsRecord(*last + 1)) {
      meaning.What = RangeMeaning::Records;
      meaning.FirstRecord = static_cast<std::int64_t>(RecordOfByte(start));
      meaning.LastRecord = static_cast<std::int64_t>(RecordOfByte(*last));
    }
    return meaning;
  }
  // Marks are shared locks, so an exclusive lock over the same bytes is not read as marks.
  if (!exclusive && start >= HasReadMarker && *last <= DeniesWriteMarker) {
    meaning.What = RangeMeaning::Marks;
    // The distance from HasReadMarker is the bit's position: the second and third mark bytes give
    // 2 | 4 = 6, HasWriteMark with DeniesReadMark.
    for (std::uint64_t byte = start; byte <= *last; ++byte)
      meaning.Marks |= 1U << (byte - HasReadMarker);
    return meaning;
  }
  if (start == GateByte && *last == GateByte) meaning.What = RangeMeaning::Gate;
  return meaning;
}

OpenLetters LettersOfMarks(unsigned marks) {
  const bool reads = (marks & HasReadMark) != 0;
  const bool writes = (marks & HasWriteMark) != 0;
  const bool deniesRead = (marks & DeniesReadMark) != 0;
  const bool deniesWrite = (marks & DeniesWriteMark) != 0;
  const FileDeny deny = deniesRead && deniesWrite ? FileDeny::ReadWrite
                        : deniesRead              ? FileDeny::Read
                        : deniesWrite             ? FileDeny::Write
                                                  : FileDeny::None;
  // Deny marks alone say nothing of the access, so 8 keeps its sharing letter behind a '?'.
  if (!reads && !writes) return {'?', LetterOf(deny)};
  return {LetterOf(reads && writes ? FileAccess::ReadWrite
                   : reads         ? FileAccess::Read
                                   : FileAccess::Write),
          LetterOf(deny)};
}

std::string LettersText(unsigned marks) {
  const OpenLetters letters = LettersOfMarks(marks);
  return std::string("Access=") + letters.Access + " Lock=" + letters.Lock;
}

std::vector<std::string> MarkNames(unsigned marks) {
  std::vector<std::string> names;
  for (const auto& [bit, name] :
       {std::pair{HasReadMark, "read"}, std::pair{HasWriteMark, "write"},
        std::pair{DeniesReadMark, "deny read"}, std::pair{DeniesWriteMark, "deny write"}}) {
    if ((marks & bit) != 0) names.push_back(name);
  }
  return names;
}

}  // namespace sharelock::locks
