/*
 * Builds a listing as one line of JSON by joining strings. JsonListing sets the order of the
 * top-level keys and calls one small renderer for each nested part, and Array applies such a
 * renderer to every item of a list. Modes, locked records, gate holds and foreign locks all pass
 * through HolderJson for the holder. Text from the listing goes through JsonQuoted, and absent
 * values are written as null.
 */
#include "locks/json_listing.h"

#include "locks/lock_meaning.h"
#include "platform/files/data_file.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;
using namespace sharelock::files;

namespace sharelock::locks {

namespace {

// The value goes in as it stands, so it must already be finished JSON; the key is not escaped and
// must be a plain literal.
std::string Field(const char* key, const std::string& value) {
  return std::string("\"") + key + "\":" + value;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// An absent last byte is null rather than 0, since 0 is itself a valid position.
std::string LastByte(std::optional<std::uint64_t> last) {
  return last ? Number(*last) : std::string("null");
}

std::string Kind(bool exclusive) { return exclusive ? "\"exclusive\"" : "\"shared\""; }

template <typename Item, typename Render>
std::string Array(const std::vector<Item>& items, Render render) {
  std::string json = "[";
  for (const auto& item : items) {
    // More than the opening bracket means an item is already there, so the comma comes before
    // every item but the first; an empty list stays "[]".
    if (json.size() > 1) json += ",";
    json += render(item);
  }
  return json + "]";
}

std::string ProcessJson(const LocalProcess& process) {
  return "{" + Field("pid", std::to_string(process.Pid)) + "," +
         Field("command", JsonQuoted(process.Command)) + "," +
         Field("user", JsonQuoted(process.User)) + "}";
}

// A change to these keys shows in every kind of entry that names a holder.
std::string HolderJson(const Holder& holder) {
  return "{" + Field("machine", holder.AnotherMachine ? "\"another\"" : "\"this\"") + "," +
         Field("processes", Array(holder.Processes, ProcessJson)) + "," +
         Field("unnamed", holder.Unnamed ? "true" : "false") + "}";
}

std::string ModeJson(const HeldMode& mode) {
  // Both letters are derived from the same marks that are listed below, so the three keys cannot
  // disagree.
  const OpenLetters letters = LettersOfMarks(mode.Marks);
  return "{" + Field("access", JsonQuoted(std::string(1, letters.Access))) + "," +
         Field("lock", JsonQuoted(std::string(1, letters.Lock))) + "," +
         Field("marks", Array(MarkNames(mode.Marks), JsonQuoted)) + "," +
         Field("opens", mode.Opens ? std::to_string(*mode.Opens) : "null") + "," +
         Field("holders", Array(mode.Holders, HolderJson)) + "}";
}

// The keys first and last are record numbers; start and end are the file positions derived from
// them, the start of the first record and the end of the last, so they span every record between.
std::string RecordJson(const LockedRecord& record) {
  return "{" + Field("first", std::to_string(record.First)) + "," +
         Field("last", std::to_string(record.Last)) + "," +
         Field("start", Number(RecordStart(static_cast<std::uint64_t>(record.First)))) + "," +
         Field("end", Number(RecordLast(static_cast<std::uint64_t>(record.Last)))) + "," +
         Field("lock", Kind(record.Exclusive)) + "," + Field("holder", HolderJson(record.By)) + "}";
}

std::string GateJson(const HeldGate& hold) {
  return "{" + Field("lock", Kind(hold.Exclusive)) + "," + Field("holder", HolderJson(hold.By)) +
         "}";
}

// Gives file positions only, without record numbers; an empty kind becomes null, not an empty
// string.
std::string ForeignJson(const ForeignLock& lock) {
  return "{" + Field("start", Number(lock.Start)) + "," + Field("end", LastByte(lock.Last)) + "," +
         Field("lock", Kind(lock.Exclusive)) + "," +
         Field("kind", lock.Kind.empty() ? "null" : JsonQuoted(lock.Kind)) + "," +
         Field("holder", HolderJson(lock.By)) + "}";
}

std::string MountJson(const Listing& listing) {
  // Must come before the dereference below; the mount key itself stays in the output with the
  // value null.
  if (!listing.Mount) return "null";
  const MountView& mount = *listing.Mount;
  return "{" + Field("point", JsonQuoted(mount.Point)) + "," +
         Field("type", JsonQuoted(mount.Type)) + "," + Field("source", JsonQuoted(mount.Source)) +
         "," + Field("network", mount.Network ? "true" : "false") + "}";
}

std::string LocksJson(const LockVerdict& locks) {
  return "{" + Field("reach", JsonQuoted(std::string(ReachName(locks.Reach)))) + "," +
         Field("reason", JsonQuoted(locks.Reason)) + "}";
}

}  // namespace

// Of the top-level keys only time can be missing; pid, mount and cutAt stay and turn null, so a
// script can count on finding them.
std::string JsonListing(const Listing& listing, const std::optional<std::string>& time) {
  std::string json = "{";
  // Brings its own comma, which is right because the file key follows in either case.
  if (time) json += Field("time", JsonQuoted(*time)) + ",";
  json += Field("file", JsonQuoted(listing.File)) + "," +
          Field("pid", listing.OnlyProcess ? std::to_string(*listing.OnlyProcess) : "null") + "," +
          Field("size", Number(listing.Size)) + "," +
          Field("records", Number(WholeRecords(listing.Size))) + "," +
          Field("bytesOver", Number(BytesOverRecords(listing.Size))) + "," +
          Field("mount", MountJson(listing)) + "," +
          Field("shareInstalled", listing.CarriesLocks ? "true" : "false") + "," +
          Field("locks", LocksJson(listing.Locks)) + "," +
          Field("notes",
                Array(listing.Notes, [](const std::string& note) { return JsonQuoted(note); })) +
          "," + Field("modes", Array(listing.Modes, ModeJson)) + "," +
          Field("lockedRecords", Array(listing.Records, RecordJson)) + "," +
          Field("gate", Array(listing.Gate, GateJson)) + "," +
          Field("foreign", Array(listing.Foreign, ForeignJson)) + "," +
          Field("cutAt", listing.CutAt ? Number(*listing.CutAt) : "null") + "}";
  // The line feed ends the object's line, so listings written one after another stay one to a
  // line.
  return json + "\n";
}

}  // namespace sharelock::locks
