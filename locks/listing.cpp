#include "locks/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "locks/lock_accounting.h"
#include "locks/lock_meaning.h"
#include "platform/files/mount_info.h"
#include "platform/files/sharing_probe.h"

using namespace sharelock::files;

namespace sharelock::locks {

namespace {

bool IsSmb(const MountEntry& mount) { return mount.FsType == "cifs" || mount.FsType == "smb3"; }

bool IsNfsVersion4(const MountEntry& mount) {
  if (mount.FsType == "nfs4") return true;
  return mount.FsType == "nfs" &&
         std::any_of(mount.Options.begin(), mount.Options.end(), [](const std::string& option) {
           return option.starts_with("vers=4") || option.starts_with("nfsvers=4");
         });
}

// Where closing a descriptor of a file only drops it (no flush that asks a
// server or writes the holder's data back), so that an open can be
// borrowed for a lock test.
bool ClosesQuietly(const MountEntry& mount) {
  constexpr std::string_view Types[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs"};
  return std::find(std::begin(Types), std::end(Types), mount.FsType) != std::end(Types);
}

bool IsNfsVersion3(const MountEntry& mount) {
  return mount.FsType == "nfs" &&
         (HasMountOption(mount, "vers=3") || HasMountOption(mount, "nfsvers=3"));
}

// The file as the kernel's table names it: as a descriptor's lock lines
// do, else by the device of the mount's superblock (st_dev is a btrfs
// subvolume's own).
FileIdentity TableIdentity(const std::vector<LocalOpen>& opens,
                           const std::optional<MountEntry>& mount, const struct stat& status) {
  for (const auto& open : opens) {
    if (!open.Locks.empty()) return open.Locks.front().File;
  }
  const auto inode = static_cast<std::uint64_t>(status.st_ino);
  if (mount) return {mount->DeviceMajor, mount->DeviceMinor, inode};
  return {major(status.st_dev), minor(status.st_dev), inode};
}

// Whether every lock the tests found is one that a descriptor shows.
bool Explained(const std::vector<std::optional<FoundLock>>& probes,
               const std::vector<LocalOpen>& opens) {
  std::set<std::tuple<std::uint64_t, std::optional<std::uint64_t>, bool>> held;
  for (const auto& open : opens) {
    for (const auto& lock : open.Locks) held.emplace(lock.Start, lock.Last, lock.Exclusive);
  }
  return std::all_of(probes.begin(), probes.end(), [&](const std::optional<FoundLock>& found) {
    return !found || held.contains({found->Start, found->Last, found->Exclusive});
  });
}

// The sharing modes seen so far, one entry for each set of marks and each
// kind of holder.
void AddMode(Listing& listing, unsigned marks, std::optional<int> opens, const Holder& holder) {
  if (marks == 0) return;
  for (auto& mode : listing.Modes) {
    if (mode.Marks != marks || mode.Opens.has_value() != opens.has_value() ||
        mode.Holders.front().AnotherMachine != holder.AnotherMachine) {
      continue;
    }
    if (opens) *mode.Opens += *opens;
    if (std::find(mode.Holders.begin(), mode.Holders.end(), holder) == mode.Holders.end()) {
      mode.Holders.push_back(holder);
    }
    return;
  }
  listing.Modes.push_back({marks, opens, {holder}});
}

// One lock of one holder, put where its meaning says; marks are collected
// into `marks` for the holder's mode.
void AddLock(Listing& listing, std::uint64_t start, std::optional<std::uint64_t> last,
             bool exclusive, const std::string& kind, const Holder& holder, unsigned& marks) {
  const Meaning meaning = MeaningOf(start, last, exclusive);
  switch (meaning.What) {
    case RangeMeaning::Records:
      listing.Records.push_back({meaning.FirstRecord, meaning.LastRecord, exclusive, holder});
      return;
    case RangeMeaning::Marks:
      marks |= meaning.Marks;
      return;
    case RangeMeaning::Gate:
      listing.Gate.push_back({exclusive, holder});
      return;
    case RangeMeaning::Foreign:
      listing.Foreign.push_back({start, last, exclusive, kind, holder});
      return;
  }
}

void AddKernelLock(Listing& listing, const KernelLock& lock, const Holder& holder,
                   unsigned& marks) {
  AddLock(listing, lock.Start, lock.Last, lock.Exclusive, lock.Kind, holder, marks);
}

// The processes described once each, however many locks name them.
class ProcessBook {
 public:
  const LocalProcess& Of(long pid) {
    auto known = described_.find(pid);
    if (known == described_.end()) known = described_.emplace(pid, DescribeProcess(pid)).first;
    return known->second;
  }

 private:
  std::map<long, LocalProcess> described_;
};

// A POSIX lock is its process's, though its open may be shared.
Holder HolderOf(const KernelLock& lock, const LocalOpen& open) {
  if (lock.Kind == "POSIX") {
    for (const auto& process : open.Processes) {
      if (process.Pid == lock.Pid) return {false, {process}};
    }
  }
  return {false, open.Processes};
}

// `hidden` where some processes may not be looked at: a lock that no found
// open holds is then theirs, else its holder is unnamed.
void AddLocalLocks(Listing& listing, const std::vector<LocalOpen>& opens,
                   const std::vector<KernelLock>& unaccounted, bool hidden) {
  for (const auto& open : opens) {
    unsigned marks = 0;
    for (const auto& lock : open.Locks) AddKernelLock(listing, lock, HolderOf(lock, open), marks);
    AddMode(listing, marks, 1, Holder{false, open.Processes});
  }
  // A process's own locks (POSIX) name it; an open's do not.
  ProcessBook processes;
  std::map<long, unsigned> marksByProcess;
  for (const auto& lock : unaccounted) {
    Holder holder;
    holder.Unnamed = !hidden;
    if (lock.Pid > 0 && lock.Kind == "POSIX") {
      holder.Unnamed = false;
      holder.Processes.push_back(processes.Of(lock.Pid));
      if (holder.Processes.back().Command.empty()) continue;  // gone meanwhile
    }
    unsigned marks = 0;
    AddKernelLock(listing, lock, holder, marks);
    if (marks != 0) marksByProcess[holder.Processes.empty() ? 0 : lock.Pid] |= marks;
  }
  for (const auto& [pid, marks] : marksByProcess) {
    Holder holder;
    holder.Unnamed = !hidden && pid == 0;
    if (pid != 0) holder.Processes.push_back(processes.Of(pid));
    AddMode(listing, marks, std::nullopt, holder);
  }
}

constexpr std::uint64_t ToTheEnd = std::numeric_limits<std::uint64_t>::max();

// Lock tests spent at most on finding a file's locks before the search,
// about two for each lock, and the time they may take: a file with more
// locks is searched whole, where the tests would cost more than the search
// saves.
constexpr std::size_t TestsForAnEarlyEnd = 256;
constexpr std::chrono::milliseconds TimeForAnEarlyEnd{2};

// This machine's locks, for telling another machine's among what a lock
// test finds: each range as held, and the exclusive ones by their start
// with the furthest end any of them reaches up to there.
class LocalRanges {
 public:
  explicit LocalRanges(const std::vector<KernelLock>& locks) {
    for (const auto& lock : locks) {
      const std::uint64_t last = lock.Last.value_or(ToTheEnd);
      held_.emplace(lock.Start, last, lock.Exclusive);
      if (lock.Exclusive) exclusive_.emplace_back(lock.Start, last);
    }
    std::sort(exclusive_.begin(), exclusive_.end());
    for (std::size_t at = 1; at < exclusive_.size(); ++at) {
      exclusive_[at].second = std::max(exclusive_[at].second, exclusive_[at - 1].second);
    }
  }

  bool Holds(const FoundLock& found) const {
    return held_.contains({found.Start, found.Last.value_or(ToTheEnd), found.Exclusive});
  }

  bool CoversExclusively(const FoundLock& found) const {
    const auto after =
        std::upper_bound(exclusive_.begin(), exclusive_.end(), std::pair(found.Start, ToTheEnd));
    return after != exclusive_.begin() && std::prev(after)->second >= found.Last.value_or(ToTheEnd);
  }

 private:
  std::set<std::tuple<std::uint64_t, std::uint64_t, bool>> held_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> exclusive_;  // start, furthest end so far
};

// What the file system found that none of this machine's locks explains:
// another machine's. `exact` where the test reports the lock itself, else
// only where no local exclusive lock covers the bytes.
void AddOtherMachinesLocks(Listing& listing, const WalkResult& walk, bool exact,
                           const std::vector<KernelLock>& local) {
  const Holder another{true, {}};
  const LocalRanges ours(local);
  unsigned marks = 0;
  for (const auto& found : walk.Found) {
    if (exact ? ours.Holds(found) : ours.CoversExclusively(found)) continue;
    AddLock(listing, found.Start, found.Last, found.Exclusive, "", another, marks);
  }
  AddMode(listing, marks, std::nullopt, another);
  listing.CutAt = walk.CutAt;
}

std::vector<KernelLock> AllOf(const std::vector<LocalOpen>& opens,
                              const std::vector<KernelLock>& unaccounted) {
  std::vector<KernelLock> all = unaccounted;
  for (const auto& open : opens) all.insert(all.end(), open.Locks.begin(), open.Locks.end());
  return all;
}

std::string BytesText(std::uint64_t start, std::optional<std::uint64_t> last) {
  return "bytes " + std::to_string(start) + " to " + (last ? std::to_string(*last) : "the end");
}

// Locks that a lock test found where the table's readings left them out:
// held by someone unnamed. Where one process's holdings alone are listed,
// none of them can be told to be its, and they are left out too.
void AddLeftOutLocks(Listing& listing, const TableAccount& account) {
  const std::string readings =
      account.Readings == 1 ? "" : ", " + std::to_string(account.Readings) + " times,";
  const std::string changed = "The kernel's lock table changed while it was read" + readings +
                              " and left out locks that a lock test found: ";
  if (listing.OnlyProcess && !account.LeftOut.empty()) {
    listing.Notes.push_back(changed +
                            "whose they are cannot be told, and they are not shown, "
                            "though some may be PID " +
                            std::to_string(*listing.OnlyProcess) + "'s.");
  } else if (!account.LeftOut.empty()) {
    const Holder unnamed{false, {}, true};
    unsigned marks = 0;
    for (const auto& found : account.LeftOut) {
      AddLock(listing, found.Start, found.Last, found.Exclusive, "", unnamed, marks);
    }
    AddMode(listing, marks, std::nullopt, unnamed);
    listing.Notes.push_back(changed + "no holder is named for them.");
  }
  if (account.LeftOutCut) {
    listing.Notes.push_back(
        "The kernel's lock table came in pieces, between which it may have changed: locks it "
        "may have left out were not looked for from byte " +
        std::to_string(*account.LeftOutCut) + " on, when the time for lock tests ran out.");
  }
}

// A lock that an open that may not be looked at may hold as well, and
// locks of the table that may be another file's.
void AddDoubtNotes(Listing& listing, const TableAccount& account) {
  if (!account.MaybeAnotherFiles.empty()) {
    listing.Notes.push_back(
        "The kernel's lock table names a file by its file system and inode number, which a file "
        "of another btrfs subvolume may share: " +
        std::to_string(account.MaybeAnotherFiles.size()) +
        " of the locks shown here that no listed open holds may be that file's.");
  }
  for (const auto& lock : account.Doubtful) {
    listing.Notes.push_back(
        "The kernel's lock table came in pieces, between which it may have changed: " +
        BytesText(lock.Start, lock.Last) +
        ", locked shared by an open listed here, may be locked so by an "
        "open of a process that you may not look at as well.");
  }
}

void SortEntries(Listing& listing) {
  const auto holderKey = [](const Holder& holder) {
    return std::tuple(holder.AnotherMachine,
                      holder.Processes.empty() ? 0L : holder.Processes.front().Pid);
  };
  std::stable_sort(listing.Records.begin(), listing.Records.end(),
                   [&](const LockedRecord& a, const LockedRecord& b) {
                     return std::tuple(a.First, holderKey(a.By)) <
                            std::tuple(b.First, holderKey(b.By));
                   });
  std::stable_sort(listing.Foreign.begin(), listing.Foreign.end(),
                   [&](const ForeignLock& a, const ForeignLock& b) {
                     return std::tuple(a.Start, holderKey(a.By)) <
                            std::tuple(b.Start, holderKey(b.By));
                   });
}

void AddNotes(Listing& listing, const std::vector<MountEntry>& mounts,
              const std::optional<MountEntry>& mount, int descriptor, bool anyLocal,
              bool testedOtherMachines) {
  if (!mount) return;
  for (std::string& path : UnsharedPathsTo(mounts, *mount, PathOfDescriptor(descriptor))) {
    listing.Notes.push_back(std::move(path) + ".");
  }
  if (!listing.Mount->Network) return;
  if (listing.Locks.Reach == LockReach::ThisMachine) {
    listing.Notes.push_back(
        "This mount keeps locks on this machine: copies on other machines are not kept apart, "
        "and their locks cannot be seen from here.");
    return;
  }
  if (listing.Locks.Intermittent) {
    listing.Notes.push_back(
        "This mount's client keeps locks on its machine while it holds a lease on the file: "
        "other machines' locks are looked for, but one kept on its own machine is missing "
        "here, as this machine's may be there.");
  } else if (listing.Locks.Reach == LockReach::CannotTell) {
    listing.Notes.push_back(
        "Whether this mount carries locks to other machines cannot be told from the mount: "
        "other machines' locks are not looked for, and may be missing here.");
    return;
  }
  if (!testedOtherMachines) {
    listing.Notes.push_back(
        "Other machines' locks were not looked for: only this machine's holders are listed.");
    return;
  }
  if (IsNfsVersion4(*mount)) {
    listing.Notes.push_back(
        "NFSv4: looking for other machines' locks asks the server with a lock test, and a "
        "server that still keeps the locks of a machine that cannot reach it (a courteous "
        "server) may give them up when asked: that machine's copies lose their holds. "
        "--local lists without asking.");
  }
  if (IsSmb(*mount)) {
    listing.Notes.push_back(
        "SMB: other machines' sharing modes and shared locks are not shown. A lock test there "
        "locks the bytes at the server for a moment, which could refuse a copy, so records "
        "are found by reading them, which only an exclusive lock refuses.");
  } else if (IsNfsVersion3(*mount)) {
    listing.Notes.push_back(
        "NFSv3: other machines' shared locks cannot be seen (the lock test misses them): "
        "neither their sharing modes nor the record locks of copies that may only read the "
        "file.");
  }
  const bool anotherMachinesModes =
      std::any_of(listing.Modes.begin(), listing.Modes.end(),
                  [](const HeldMode& mode) { return mode.Holders.front().AnotherMachine; });
  if (anotherMachinesModes) {
    listing.Notes.push_back(
        "Another machine's opens cannot be told apart: its sharing mode is the marks of all its "
        "opens together, one open or several (Access=E Lock=W may be W/W beside R/S).");
  }
  if (anyLocal) {
    listing.Notes.push_back(
        "A lock of another machine on the same bytes as a shared lock of this machine (the "
        "same sharing mode) is hidden behind it.");
  }
}

}  // namespace

std::optional<ListedFile> OpenForListing(const std::string& name, std::string& problem) {
  // Looked at first: opening a FIFO or a device may act on it.
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = S_ISDIR(status.st_mode) ? "Is a directory" : "Not a regular file";
    return std::nullopt;
  }
  Descriptor file(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = "Not a regular file";
    return std::nullopt;
  }
  return ListedFile{name, std::move(file)};
}

Listing ListLocks(const ListedFile& file, const ListingChoices& choices, ListingBasis* basis) {
  const auto deadline = std::chrono::steady_clock::now() + RemoteTestTime;
  Listing listing;
  listing.File = file.Name;
  listing.OnlyProcess = choices.OnlyProcess;
  const int descriptor = file.File.Get();
  struct stat status {};
  if (fstat(descriptor, &status) == 0) listing.Size = static_cast<std::uint64_t>(status.st_size);

  // The mount list read once for all that the listing asks of it.
  const auto mounts = CurrentMounts();
  const auto mount = MountOfOpenFile(descriptor, mounts);
  listing.Locks = JudgeLockReach(mount);
  if (mount) {
    listing.Mount =
        MountView{mount->MountPoint, mount->FsType, mount->Source, listing.Locks.Networked};
  }
  listing.CarriesLocks = CarriesLocksToEveryMachine(descriptor, listing.Locks);

  ListingBasis gathered;
  const StatIdentity onDisk{status.st_dev, status.st_ino};
  const bool network = listing.Mount && listing.Mount->Network;
  const bool probe = !network && !choices.OnlyProcess;
  // On a local file system a lock test tells whether the file has any lock
  // at all, and where it has few, a walk of tests finds them, so that the
  // search can end once their holders are found. A watch compares whole
  // searches, also of a file without locks.
  const auto anyLock = probe ? AnyLock(descriptor) : std::nullopt;
  std::optional<SearchEnd> end;
  if (anyLock && !basis && mount && ClosesQuietly(*mount)) {
    const auto until = std::chrono::steady_clock::now() + TimeForAnEarlyEnd;
    if (auto locks = FewLocks(descriptor, TestsForAnEarlyEnd, until)) {
      end = SearchEnd{std::move(*locks)};
    }
  }
  DescriptorSearch search;
  if (!probe || anyLock || basis)
    search = FindDescriptors(onDisk, choices.OnlyProcess, end ? &*end : nullptr);
  gathered.Descriptors = search.Descriptors;
  const auto opens = OpensOf(search.Descriptors);
  const bool othersReachable = listing.CarriesLocks || listing.Locks.Intermittent;
  if (network && othersReachable && choices.TestOtherMachines && !choices.OnlyProcess) {
    gathered.Walk = IsSmb(*mount)
                        ? WalkByReading(descriptor, listing.Size, RecordsTestedPastEnd, deadline)
                        : WalkWithLockTest(descriptor, deadline);
  }

  // The kernel's table only where a holder may be out of sight: another
  // user's process, or an open that no descriptor holds any more.
  std::optional<TableAccount> table;
  if (probe) gathered.Probes = ProbeProgramBytes(descriptor);
  const bool explained = !probe || Explained(gathered.Probes, opens);
  if ((search.SomeUnseen && search.Whole) || !explained) {
    const TableQuestion question{TableIdentity(opens, mount, status),
                                 onDisk,
                                 choices.OnlyProcess,
                                 !network,
                                 descriptor,
                                 deadline,
                                 search.SomeUnseen,
                                 probe && mount && ClosesQuietly(*mount),
                                 mount && mount->FsType == "btrfs"};
    table = AccountForTable(question, search.Descriptors, opens);
  }
  const std::vector<KernelLock> unaccounted =
      table ? table->Unaccounted : std::vector<KernelLock>{};
  AddLocalLocks(listing, opens, unaccounted, search.SomeUnseen);
  const auto local = AllOf(opens, unaccounted);
  if (table) {
    AddLeftOutLocks(listing, *table);
    AddDoubtNotes(listing, *table);
    if (!table->Reading.Complete && search.SomeUnseen && gathered.Walk) {
      listing.Notes.push_back(
          "The kernel's lock table changed while it was read: a lock shown as another machine's "
          "may be one of a process of this machine that you may not look at.");
    }
  }
  if (gathered.Walk) AddOtherMachinesLocks(listing, *gathered.Walk, !IsSmb(*mount), local);
  SortEntries(listing);
  AddNotes(listing, mounts, mount, descriptor, !local.empty(), gathered.Walk.has_value());
  if (basis) *basis = std::move(gathered);
  return listing;
}

bool BasisUnchanged(const ListedFile& file, const ListingChoices& choices,
                    const ListingBasis& basis, bool everyProcess) {
  const int descriptor = file.File.Get();
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  const StatIdentity onDisk{status.st_dev, status.st_ino};
  ListingBasis now;
  if (everyProcess) {
    now.Descriptors = FindDescriptors(onDisk, choices.OnlyProcess).Descriptors;
  } else {
    now.Descriptors = basis.Descriptors;
    if (!ReadDescriptorsAgain(now.Descriptors, onDisk)) return false;
  }
  if (!basis.Probes.empty()) now.Probes = ProbeProgramBytes(descriptor);
  if (basis.Walk) {
    const auto deadline = std::chrono::steady_clock::now() + RemoteTestTime;
    const auto mount = MountOfOpenFile(descriptor);
    now.Walk = mount && IsSmb(*mount)
                   ? WalkByReading(descriptor, static_cast<std::uint64_t>(status.st_size),
                                   RecordsTestedPastEnd, deadline)
                   : WalkWithLockTest(descriptor, deadline);
  }
  return now == basis;
}

}  // namespace sharelock::locks
