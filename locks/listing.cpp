#include "locks/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "locks/lock_accounting.h"
#include "locks/lock_meaning.h"
#include "platform/files/mount_info.h"
#include "platform/files/sharing_probe.h"

namespace {

bool IsNfs(const MountEntry& mount) { return mount.FsType == "nfs" || mount.FsType == "nfs4"; }
bool IsSmb(const MountEntry& mount) { return mount.FsType == "cifs" || mount.FsType == "smb3"; }

bool IsNfsVersion3(const MountEntry& mount) {
  return mount.FsType == "nfs" &&
         (HasMountOption(mount, "vers=3") || HasMountOption(mount, "nfsvers=3"));
}

FileIdentity IdentityOf(const struct stat& status) {
  return {major(status.st_dev), minor(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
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

void AddLocalLocks(Listing& listing, const std::vector<LocalOpen>& opens,
                   const std::vector<KernelLock>& unaccounted) {
  for (const auto& open : opens) {
    const Holder holder{false, open.Processes};
    unsigned marks = 0;
    for (const auto& lock : open.Locks) AddKernelLock(listing, lock, holder, marks);
    AddMode(listing, marks, 1, holder);
  }
  // A process's own locks (POSIX) name it; an open's do not.
  std::vector<std::pair<long, unsigned>> marksByProcess;
  for (const auto& lock : unaccounted) {
    Holder holder;
    if (lock.Pid > 0 && lock.Kind == "POSIX") {
      holder.Processes.push_back(DescribeProcess(lock.Pid));
      if (holder.Processes.back().Command.empty()) continue;  // gone meanwhile
    }
    unsigned marks = 0;
    AddKernelLock(listing, lock, holder, marks);
    if (marks == 0) continue;
    const long pid = holder.Processes.empty() ? 0 : lock.Pid;
    const auto known = std::find_if(marksByProcess.begin(), marksByProcess.end(),
                                    [&](const auto& entry) { return entry.first == pid; });
    if (known == marksByProcess.end()) {
      marksByProcess.emplace_back(pid, marks);
    } else {
      known->second |= marks;
    }
  }
  for (const auto& [pid, marks] : marksByProcess) {
    Holder holder;
    if (pid != 0) holder.Processes.push_back(DescribeProcess(pid));
    AddMode(listing, marks, std::nullopt, holder);
  }
}

bool SameBytes(const FoundLock& found, const KernelLock& lock) {
  return found.Start == lock.Start && found.Last == lock.Last && found.Exclusive == lock.Exclusive;
}

bool Covers(const KernelLock& lock, const FoundLock& found) {
  return lock.Exclusive && lock.Start <= found.Start &&
         (!lock.Last || (found.Last && *found.Last <= *lock.Last));
}

// What the file system found that none of this machine's locks explains:
// another machine's. `exact` where the test reports the lock itself, else
// only where no local exclusive lock covers the bytes.
void AddOtherMachinesLocks(Listing& listing, const WalkResult& walk, bool exact,
                           const std::vector<KernelLock>& local) {
  const Holder another{true, {}};
  unsigned marks = 0;
  for (const auto& found : walk.Found) {
    const bool ours = std::any_of(local.begin(), local.end(), [&](const KernelLock& lock) {
      return exact ? SameBytes(found, lock) : Covers(lock, found);
    });
    if (!ours) AddLock(listing, found.Start, found.Last, found.Exclusive, "", another, marks);
  }
  AddMode(listing, marks, std::nullopt, another);
  listing.CutAt = walk.CutAt;
}

std::vector<KernelLock> AllOf(const std::vector<KernelLock>& before,
                              const std::vector<KernelLock>& after,
                              const std::vector<LocalOpen>& opens) {
  std::vector<KernelLock> all = before;
  all.insert(all.end(), after.begin(), after.end());
  for (const auto& open : opens) all.insert(all.end(), open.Locks.begin(), open.Locks.end());
  return all;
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

void AddNotes(Listing& listing, const std::optional<MountEntry>& mount, bool anyLocal) {
  if (!mount || !listing.Mount->Network) return;
  if (!listing.CarriesLocks) {
    listing.Notes.push_back(
        "This mount keeps locks on this machine: copies on other machines are not kept apart, "
        "and their locks cannot be seen from here.");
    return;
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

Listing ListLocks(const ListedFile& file) {
  const auto deadline = std::chrono::steady_clock::now() + RemoteTestTime;
  Listing listing;
  listing.File = file.Name;
  const int descriptor = file.File.Get();
  struct stat status {};
  if (fstat(descriptor, &status) == 0) listing.Size = static_cast<std::uint64_t>(status.st_size);
  const FileIdentity identity = IdentityOf(status);

  // The open's own path as the kernel knows it now, without a second open.
  const auto mount = MountOf("/proc/self/fd/" + std::to_string(descriptor));
  if (mount) {
    listing.Mount =
        MountView{mount->MountPoint, mount->FsType, mount->Source, IsNfs(*mount) || IsSmb(*mount)};
  }
  listing.CarriesLocks = CarriesLocksToEveryMachine(descriptor);

  // The processes are searched even when the table shows nothing: a read of
  // it can miss a line while other locks come and go, their fdinfo cannot.
  const auto before = ReadKernelLocks(identity);
  const auto opens = FindLocalOpens(identity);
  WalkResult walk;
  const bool testOtherMachines = listing.Mount && listing.Mount->Network && listing.CarriesLocks;
  if (testOtherMachines) {
    walk = IsSmb(*mount) ? WalkByReading(descriptor, listing.Size, RecordsTestedPastEnd, deadline)
                         : WalkWithLockTest(descriptor, deadline);
  }
  const auto after = ReadKernelLocks(identity);
  AddLocalLocks(listing, opens, Unaccounted(before, after, opens));
  const auto local = AllOf(before, after, opens);
  if (testOtherMachines) AddOtherMachinesLocks(listing, walk, !IsSmb(*mount), local);
  SortEntries(listing);
  AddNotes(listing, mount, !local.empty());
  return listing;
}
