#pragma once

// Who holds which record and which sharing modes of one data file, right
// now: gathered without taking any lock, marking anything or opening the
// file again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "locks/local_opens.h"
#include "locks/lock_test_walk.h"
#include "platform/files/descriptor.h"
#include "platform/files/lock_reach.h"

namespace sharelock::locks {

struct Holder {
  bool AnotherMachine = false;
  // This machine's processes that hold the open; none where this user may
  // not look at them, or where it is unnamed.
  std::vector<LocalProcess> Processes;
  // Held, but no process could be named: a lock test found it where the
  // kernel's table, read while it changed, left it out, or it was in the
  // table and in no descriptor that could be looked at.
  bool Unnamed = false;
  bool operator==(const Holder&) const = default;
};

// One sharing mode, by the marks its opens hold.
struct HeldMode {
  unsigned Marks = 0;
  std::optional<int> Opens;  // nothing where the count cannot be known
  std::vector<Holder> Holders;
  bool operator==(const HeldMode&) const = default;
};

// Records from First to Last (the kernel joins the adjacent locks of one
// open into one range).
struct LockedRecord {
  std::int64_t First = 0;
  std::int64_t Last = 0;
  bool Exclusive = true;
  Holder By;
  bool operator==(const LockedRecord&) const = default;
};

// The gate, held by a copy between a check and its step.
struct HeldGate {
  bool Exclusive = true;
  Holder By;
  bool operator==(const HeldGate&) const = default;
};

// A lock that is none of the program's: another program's, or on bytes no
// record or mark is.
struct ForeignLock {
  std::uint64_t Start = 0;
  std::optional<std::uint64_t> Last;  // nothing: to the end of any file
  bool Exclusive = true;
  std::string Kind;  // "OFDLCK", "POSIX", "FLOCK"; empty for another machine's
  Holder By;
  bool operator==(const ForeignLock&) const = default;
};

struct MountView {
  std::string Point;
  std::string Type;
  std::string Source;
  bool Network = false;  // other machines may reach the file through it
  bool operator==(const MountView&) const = default;
};

struct Listing {
  std::string File;                 // as named on the command line
  std::optional<long> OnlyProcess;  // the listing holds only what it holds
  std::uint64_t Size = 0;
  std::optional<MountView> Mount;
  bool CarriesLocks = false;  // the status row's "SHARE is Installed"
  files::LockVerdict Locks;   // what the mount says of locks between machines
  std::vector<std::string> Notes;
  std::vector<HeldMode> Modes;
  std::vector<LockedRecord> Records;
  std::vector<HeldGate> Gate;
  std::vector<ForeignLock> Foreign;
  // The first byte that another machine's locks were not looked for at,
  // when the time ran out.
  std::optional<std::uint64_t> CutAt;
  bool operator==(const Listing&) const = default;
};

// The file, open for reading only, without blocking or becoming a terminal.
struct ListedFile {
  std::string Name;
  files::Descriptor File;
};

// Nothing, with `problem` set, when it is missing, not a regular file or
// may not be read.
std::optional<ListedFile> OpenForListing(const std::string& name, std::string& problem);

// How long another machine's locks are looked for, at most.
inline constexpr std::chrono::milliseconds RemoteTestTime{3000};

// Records tested past the end of the file where they are tested one by one.
inline constexpr int RecordsTestedPastEnd = 16;

struct ListingChoices {
  std::optional<long> OnlyProcess;  // only what this process holds
  // Where false, no lock test asks the server about other machines' locks.
  bool TestOtherMachines = true;
};

// What a listing rests on that can be gathered again without reading the
// kernel's whole table: the descriptors open on the file with their lock
// lines, the lock tests of the file's parts where the table had to be read
// (a holder out of sight), and the search for other machines' locks.
struct ListingBasis {
  std::vector<FoundDescriptor> Descriptors;
  std::vector<std::optional<FoundLock>> Probes;
  std::optional<WalkResult> Walk;
  bool operator==(const ListingBasis&) const = default;
};

Listing ListLocks(const ListedFile& file, const ListingChoices& choices = {},
                  ListingBasis* basis = nullptr);

// Whether the basis is still what `basis` holds; with `everyProcess`, the
// processes' descriptors are searched again too (a process can come to hold
// the open without opening the file: inherited, or passed to it).
bool BasisUnchanged(const ListedFile& file, const ListingChoices& choices,
                    const ListingBasis& basis, bool everyProcess);

}  // namespace sharelock::locks
