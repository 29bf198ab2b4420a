#include "locks/lock_meaning.h"

#include "core/program_state.h"
#include "platform/files/reserved_bytes.h"

namespace {

constexpr auto Length = static_cast<std::uint64_t>(RecordLength);

}  // namespace

Meaning MeaningOf(std::uint64_t start, std::optional<std::uint64_t> last, bool exclusive) {
  Meaning meaning;
  if (!last) return meaning;
  if (*last < RecordSpaceEnd) {
    if (start % Length == 0 && (*last + 1) % Length == 0) {
      meaning.What = RangeMeaning::Records;
      meaning.FirstRecord = static_cast<std::int64_t>(start / Length) + 1;
      meaning.LastRecord = static_cast<std::int64_t>((*last + 1) / Length);
    }
    return meaning;
  }
  if (!exclusive && start >= HasReadMarker && *last <= DeniesWriteMarker) {
    meaning.What = RangeMeaning::Marks;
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
  const char access = reads && writes ? 'E' : reads ? 'R' : writes ? 'W' : '?';
  const char lock = deniesRead && deniesWrite ? 'E' : deniesRead ? 'R' : deniesWrite ? 'W' : 'S';
  return {access, lock};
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
