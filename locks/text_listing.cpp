/*
 * Builds the listing as one string that TextListing passes from section to section: optional
 * heading lines, open modes, locked records, gate holds, foreign locks, then a notice if the
 * search was cut short. The Add functions append finished lines to it and get the holder's wording
 * from HolderText, which also needs the listing, since a holder on another machine is described by
 * the mount. Nothing is written out here; the caller gets the text.
 */
#include "locks/text_listing.h"

#include <string_view>

#include "locks/lock_meaning.h"
#include "platform/files/data_file.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;
using namespace sharelock::files;

namespace sharelock::locks {

namespace {

// Pads but never cuts: a text at or past the width comes back unchanged, so a long range pushes
// the later columns right instead of losing digits.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// An empty file stops at "0 bytes, empty" with no record count; otherwise a remainder is mentioned
// only when it is not zero.
std::string SizeText(std::uint64_t size) {
  const std::uint64_t whole = WholeRecords(size);
  const std::uint64_t over = BytesOverRecords(size);
  std::string text = Plural(size, "byte", "bytes");
  if (size == 0) return text + ", empty";
  text += ", " + Plural(whole, "record", "records");
  if (over != 0)
    text += " and " + Plural(over, "byte", "bytes") + " over: not a data file's length";
  return text;
}

std::string MountText(const Listing& listing) {
  std::string text;
  if (listing.Mount) {
    text = TerminalSafe(listing.Mount->Point) + ": " + TerminalSafe(listing.Mount->Type) +
           " from " + TerminalSafe(listing.Mount->Source) + "; ";
  }
  text += listing.CarriesLocks ? "SHARE is Installed" : "SHARE is  NOT Installed";
  return text;
}

std::string LocksText(const Listing& listing) {
  return std::string(ReachText(listing.Locks.Reach)) + ": " + TerminalSafe(listing.Locks.Reason);
}

// A missing last byte means the lock runs to the end of the file: start 512 with no last gives
// "bytes 512-EOF".
std::string ByteRangeText(std::uint64_t start, std::optional<std::uint64_t> last) {
  return "bytes " + std::to_string(start) + "-" + (last ? std::to_string(*last) : "EOF");
}

std::string KindText(bool exclusive) { return exclusive ? "exclusive" : "shared"; }

std::string ProcessText(const LocalProcess& process) {
  std::string text = "PID " + std::to_string(process.Pid);
  if (!process.Command.empty()) text += " " + TerminalSafe(process.Command);
  if (!process.User.empty()) text += " (" + TerminalSafe(process.User) + ")";
  return text;
}

// The comma goes before a name only once the text holds something, so none leads or trails.
std::string MarksText(unsigned marks) {
  std::string text;
  for (const auto& name : MarkNames(marks)) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void AddModes(const Listing& listing, std::string& text) {
  if (listing.Modes.empty()) {
    text += "Open modes: none held\n";
    return;
  }
  text += "Open modes\n";
  for (const auto& mode : listing.Modes) {
    std::string line = "  " + Padded(LettersText(mode.Marks), 18);
    // Tests whether there is a count, not its value: a counted 0 prints "0 opens". Without a count
    // the marks are named instead.
    if (mode.Opens) {
      line += Plural(static_cast<std::uint64_t>(*mode.Opens), "open", "opens");
    } else {
      line += "opens not counted; marks " + MarksText(mode.Marks);
    }
    text += line + "\n";
    for (const auto& holder : mode.Holders) text += "    " + HolderText(holder, listing) + "\n";
  }
}

void AddRecords(const Listing& listing, std::string& text) {
  if (listing.Records.empty()) {
    text += "Locked records: none\n";
    return;
  }
  text += "Locked records\n";
  for (const auto& record : listing.Records) {
    // A run of one is put in the singular: 7 to 7 gives "record 7", 7 to 9 gives "records 7-9".
    const std::string number =
        record.First == record.Last
            ? "record " + std::to_string(record.First)
            : "records " + std::to_string(record.First) + "-" + std::to_string(record.Last);
    const auto start = RecordStart(static_cast<std::uint64_t>(record.First));
    const auto last = RecordLast(static_cast<std::uint64_t>(record.Last));
    text += "  " + Padded(number, 16) + Padded(ByteRangeText(start, last), 26) +
            Padded(KindText(record.Exclusive), 11) + HolderText(record.By, listing) + "\n";
  }
}

// Adds nothing when the gate is free, whereas modes and records say "none"; its lines follow the
// records without a blank line.
void AddGate(const Listing& listing, std::string& text) {
  for (const auto& hold : listing.Gate) {
    text += "Gate held " + KindText(hold.Exclusive) +
            " (a copy between a check and its step): " + HolderText(hold.By, listing) + "\n";
  }
}

void AddForeign(const Listing& listing, std::string& text) {
  if (listing.Foreign.empty()) return;
  text += "Foreign locks (neither records nor sharing modes of the program)\n";
  for (const auto& lock : listing.Foreign) {
    // 42 is 16 + 26, the number and byte columns of AddRecords together, so the lock kinds line up
    // with those above; change them together.
    std::string line = "  " + Padded(ByteRangeText(lock.Start, lock.Last), 42) +
                       Padded(KindText(lock.Exclusive), 11);
    if (!lock.Kind.empty()) line += Padded(TerminalSafe(lock.Kind), 8);
    text += line + HolderText(lock.By, listing) + "\n";
  }
}

}  // namespace

// The two flags are tested before the process list: with the empty list first, a remote or unnamed
// holder without processes would be reported as one you may not look at.
std::string HolderText(const Holder& holder, const Listing& listing) {
  if (holder.AnotherMachine) {
    std::string text = "another machine";
    if (listing.Mount) {
      text += " (" + TerminalSafe(listing.Mount->Type) + " " + TerminalSafe(listing.Mount->Source) +
              ")";
    }
    return text;
  }
  if (holder.Unnamed) return "a holder of this machine that could not be named";
  if (holder.Processes.empty()) return "a process of this machine that you may not look at";
  std::string text;
  for (const auto& process : holder.Processes) {
    if (!text.empty()) text += ", ";
    text += ProcessText(process);
  }
  return text;
}

std::string TextListing(const Listing& listing, bool headings) {
  std::string text;
  if (headings) {
    text += "File    " + TerminalSafe(listing.File) + ": " + SizeText(listing.Size) + "\n";
    text += "Mount   " + MountText(listing) + "\n";
    text += "Locks   " + LocksText(listing) + "\n";
    if (listing.OnlyProcess) {
      text += "Only    what PID " + std::to_string(*listing.OnlyProcess) + " holds\n";
    }
    for (const auto& note : listing.Notes) text += "Note    " + TerminalSafe(note) + "\n";
    text += "\n";
  }
  AddModes(listing, text);
  text += "\n";
  AddRecords(listing, text);
  AddGate(listing, text);
  // AddForeign adds nothing for an empty list, so the blank line hangs on the same test.
  if (!listing.Foreign.empty()) text += "\n";
  AddForeign(listing, text);
  // Stands outside the headings test, so a listing without headings still says that it is
  // incomplete.
  if (listing.CutAt) {
    text += "\nCut     other machines' locks are complete below byte " +
            std::to_string(*listing.CutAt) + " (record " +
            std::to_string(RecordOfByte(*listing.CutAt)) + ") only: the " +
            std::to_string(RemoteTestTime.count() / 1000) + " s the search may take ran out\n";
  }
  return text;
}

}  // namespace sharelock::locks
