/*
 * Flattens a listing into lines of nine fields, going through modes, records, gate and foreign
 * locks in that order. Each section builds the first five fields of its entry, and AddRawLines
 * completes them once for each process of the holder. Fields without a value are filled with "-",
 * so that the columns keep their places.
 */
#include "locks/raw_listing.h"

#include "locks/lock_meaning.h"
#include "platform/files/data_file.h"
#include "platform/files/reserved_bytes.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;
using namespace sharelock::files;

namespace sharelock::locks {

namespace {

std::string KindText(bool exclusive) { return exclusive ? "exclusive" : "shared"; }

// A field of a raw line: safe to show, its blanks escaped, "-" for nothing.
std::string RawField(const std::string& text) {
  // An empty field would leave two blanks in a row and shift the columns for a script that splits
  // on them.
  if (text.empty()) return "-";
  std::string field;
  // A command "my prog" becomes "my\x20prog" and stays one field.
  for (const char c : TerminalSafe(text))
    field += c == ' ' ? std::string("\\x20") : std::string(1, c);
  return field;
}

// The line of each holder's process, or one line without a process.
void AddRawLines(std::string& text, const std::string& start, const Holder& holder) {
  const std::string machine = holder.AnotherMachine ? "another" : "this";
  // A holder without processes still gets its line, with "-" for process, user and command.
  if (holder.Processes.empty()) {
    text += start + " " + machine + " - - -\n";
    return;
  }
  for (const auto& process : holder.Processes) {
    text += start + " " + machine + " " + std::to_string(process.Pid) + " " +
            RawField(process.User) + " " + RawField(process.Command) + "\n";
  }
}

std::string RawBytes(std::uint64_t start, std::optional<std::uint64_t> last) {
  return std::to_string(start) + " " + (last ? std::to_string(*last) : "EOF");
}

}  // namespace

std::string RawListing(const Listing& listing, bool headings) {
  std::string text = headings ? "ENTRY WHAT START END LOCK MACHINE PID USER COMMAND\n" : "";
  for (const auto& mode : listing.Modes) {
    // A mode has no byte range of its own here, so START and END are "-". Marks 3, read and write
    // with nothing denied, give "E/S".
    const OpenLetters letters = LettersOfMarks(mode.Marks);
    const std::string what = std::string(1, letters.Access) + "/" + letters.Lock;
    for (const auto& holder : mode.Holders)
      AddRawLines(text, "mode " + what + " - - shared", holder);
  }
  for (const auto& record : listing.Records) {
    // One record is written as "2", a run of them as "2-5".
    const std::string number =
        std::to_string(record.First) +
        (record.First == record.Last ? "" : "-" + std::to_string(record.Last));
    // The bytes are worked out from the record numbers, from the first byte of the first record to
    // the last byte of the last.
    const auto start = RecordStart(static_cast<std::uint64_t>(record.First));
    const auto last = RecordLast(static_cast<std::uint64_t>(record.Last));
    AddRawLines(text,
                "record " + number + " " + RawBytes(start, last) + " " + KindText(record.Exclusive),
                record.By);
  }
  for (const auto& hold : listing.Gate) {
    AddRawLines(text, "gate gate " + RawBytes(GateByte, GateByte) + " " + KindText(hold.Exclusive),
                hold.By);
  }
  // The kind goes through RawField like the texts of a process, and a lock without a last byte
  // shows "EOF" as its END.
  for (const auto& lock : listing.Foreign) {
    AddRawLines(text,
                "foreign " + RawField(lock.Kind) + " " + RawBytes(lock.Start, lock.Last) + " " +
                    KindText(lock.Exclusive),
                lock.By);
  }
  return text;
}

}  // namespace sharelock::locks
