/*
 * Judges from a mount's type, source and options whether record locks taken on it reach other
 * machines, and finds other local paths to a file whose locks are kept apart from it. The
 * judgement walks a constant table of rows from top to bottom; each row pairs file system types
 * with a condition on the mount, so the order of the rows is part of the logic. Types outside the
 * table fall back to a list of network file systems, then to a general "cannot tell". The search
 * for other paths reads the folders named in overlay options and FUSE sources, in both directions.
 * No lock is taken here and no state is kept between calls.
 */
#include "platform/files/lock_reach.h"

#include <array>

namespace sharelock::files {

namespace {

using Condition = bool (*)(const MountEntry&);

// One row of what is known: the file system types it is about (blank
// separated; a name ending in "." covers every type that starts with it),
// when it applies, and the answer with its reason.
struct Row {
  std::string_view Types;
  // Asked only once the type has matched; a false answer sends the search on to the later rows, so
  // one type can have several rows.
  Condition Applies;
  LockReach Reach;
  bool Networked;
  std::string_view Reason;
  // Defaulted so that a row may leave it out; only the row for SMB without nolease sets it.
  bool Intermittent = false;
};

// For rows where the type alone settles the answer, and for the last row of a group such as "cifs
// smb3", which takes whatever the narrower rows above it let through.
bool Always(const MountEntry&) { return true; }

// Matches by prefix so that minor versions count too: "vers=4" accepts "vers=4.0" and "vers=4.2".
bool OptionStarts(const MountEntry& mount, std::string_view prefix) {
  for (const std::string& option : mount.Options) {
    if (option.starts_with(prefix)) return true;
  }
  return false;
}

// Walks the blank-separated names and compares each as a whole, so "nfs" does not match the type
// "nfs4". With "fuse fuse.", the type "fuse" matches the first name and "fuse.bindfs" the second
// by its prefix, while "fuseblk" matches neither.
bool NamesType(std::string_view types, std::string_view type) {
  std::size_t start = 0;
  while (start < types.size()) {
    std::size_t end = types.find(' ', start);
    if (end == std::string_view::npos) end = types.size();
    const std::string_view name = types.substr(start, end - start);
    if (name == type || (name.ends_with('.') && type.starts_with(name))) return true;
    start = end + 1;
  }
  return false;
}

// A FUSE mount of a folder of this machine, as bindfs makes (its type is
// plain "fuse", its source the folder).
bool ShowsAFolder(const MountEntry& mount) {
  // A source under /dev/ is a device and not a folder, and a remote source such as "host:/dir"
  // does not start with a slash, so both are left to the later FUSE row.
  return NamesType("fuse fuse.", mount.FsType) && mount.Source.starts_with('/') &&
         !mount.Source.starts_with("/dev/");
}

// This condition and the two local_lock ones must stand above the NFS version rows: a mount with
// both "vers=3" and "nolock" would otherwise be answered as reaching every machine.
bool Nolock(const MountEntry& mount) { return HasMountOption(mount, "nolock"); }
bool LocalPosix(const MountEntry& mount) { return HasMountOption(mount, "local_lock=posix"); }
bool LocalAll(const MountEntry& mount) { return HasMountOption(mount, "local_lock=all"); }
// The type "nfs4" is enough by itself; a mount of type "nfs" needs a version option that starts
// with 4.
bool NfsVersion4(const MountEntry& mount) {
  return mount.FsType == "nfs4" || OptionStarts(mount, "vers=4") ||
         OptionStarts(mount, "nfsvers=4");
}
bool NfsVersion3(const MountEntry& mount) {
  return HasMountOption(mount, "vers=3") || HasMountOption(mount, "nfsvers=3");
}
bool Nobrl(const MountEntry& mount) { return HasMountOption(mount, "nobrl"); }
bool SmbVersion1WithUnix(const MountEntry& mount) {
  return HasMountOption(mount, "vers=1.0") && HasMountOption(mount, "unix");
}
// Covers "vers=3.0" and "vers=3.1.1" alike. It does not look at nolease itself: its row relies on
// the lease row above having already taken every mount without that option.
bool SmbVersion3(const MountEntry& mount) { return OptionStarts(mount, "vers=3"); }
// True when the option is missing, whatever the dialect, so an SMB 2.1 mount without nolease gets
// the lease answer and not the one for an unmeasured dialect.
bool SmbMayLease(const MountEntry& mount) { return !HasMountOption(mount, "nolease"); }

// First match wins. Every answer that is not "cannot tell" was measured
// with copies on two machines, or follows from the kernel keeping the locks.
constexpr std::array<Row, 18> Known{{
    {"ext2 ext3 ext4 xfs btrfs f2fs jfs reiserfs nilfs2 bcachefs zfs vfat msdos exfat ntfs3 "
     "hfsplus udf iso9660",
     Always, LockReach::EveryMachine, false,
     "a disk of this machine: its kernel holds the locks for every copy, and other machines "
     "reach the file only through a server here"},
    {"tmpfs ramfs", Always, LockReach::EveryMachine, false,
     "memory of this machine: its kernel holds every lock, and no other machine reaches the "
     "file"},
    {"nfs nfs4", Nolock, LockReach::ThisMachine, true,
     "NFS mounted with nolock: locks stay in this machine's kernel and never reach the server "
     "(measured: copies on two workstations lock the same record)"},
    {"nfs nfs4", LocalPosix, LockReach::ThisMachine, true,
     "NFS mounted with local_lock=posix: record locks stay on this machine and never reach the "
     "server (measured)"},
    {"nfs nfs4", LocalAll, LockReach::ThisMachine, true,
     "NFS mounted with local_lock=all: every lock stays on this machine and never reaches the "
     "server (measured)"},
    {"nfs nfs4", NfsVersion4, LockReach::EveryMachine, true,
     "NFSv4: the server holds the locks (measured on 4.0 and 4.2)"},
    {"nfs", NfsVersion3, LockReach::EveryMachine, true,
     "NFSv3: the server's lock manager holds the locks (measured; local_lock=flock keeps only "
     "flock() locks here, and this program takes none)"},
    {"nfs", Always, LockReach::CannotTell, true, "an NFS version that was never measured"},
    {"cifs smb3", Nobrl, LockReach::ThisMachine, true,
     "SMB mounted with nobrl: byte-range locks are never sent to the server (measured)"},
    {"cifs smb3", SmbVersion1WithUnix, LockReach::ThisMachine, true,
     "SMB 1 with unix extensions: a lock taken while this machine is alone on the file stays "
     "here, and is lost when another machine opens the file (measured)"},
    {"cifs smb3", SmbMayLease, LockReach::CannotTell, true,
     "SMB without nolease: while this machine holds a lease on the file, its client keeps the "
     "locks here until the lease breaks, and under load it was measured keeping them here while "
     "another workstation had the file open (both held one record; sending them to the server "
     "at the break failed, and they were gone); whether the server grants leases cannot be seen "
     "from the mount: mount with nolease, or set oplocks = no on the share",
     true},
    {"cifs smb3", SmbVersion3, LockReach::EveryMachine, true,
     "SMB 3 with nolease: the server holds the byte-range locks and the client keeps none of "
     "them (measured on 3.1.1: a 10-minute soak of copies on two workstations found no lock "
     "or open granted to two)"},
    {"cifs smb3", Always, LockReach::CannotTell, true, "an SMB dialect that was never measured"},
    {"fuse.sshfs", Always, LockReach::ThisMachine, true,
     "sshfs: the SFTP server takes no locks, so FUSE keeps them in this machine's kernel "
     "(measured: copies on two workstations lock the same record)"},
    {"fuse fuse.", ShowsAFolder, LockReach::ThisMachine, false,
     "FUSE showing a folder of this machine (as bindfs does): FUSE keeps the locks on this "
     "mount alone; copies that open the file through the folder itself, or on another machine, "
     "are not kept apart from copies here (measured with bindfs)"},
    {"overlay", Always, LockReach::ThisMachine, false,
     "overlay: locks are kept on the overlay's own files; copies that open the file through "
     "its upper or lower folder, or on another machine, are not kept apart from copies here"},
    {"fuse fuseblk fuse.", Always, LockReach::CannotTell, true,
     "FUSE: its locks stay in this machine's kernel unless the file system passes them on, "
     "which cannot be seen from the mount"},
    {"9p virtiofs", Always, LockReach::CannotTell, true,
     "a share of a virtual machine's host: locks go to the host's server, which may grant "
     "them without keeping them"},
}};

// Known to share files between machines, never measured here.
constexpr std::string_view UnmeasuredNetworked =
    "ceph glusterfs gfs2 ocfs2 lustre afs orangefs pvfs2 beegfs gpfs coda ncpfs smbfs vboxsf "
    "davfs";

// Whether `path` is `folder` or lies below it, by text alone. The character after the prefix must
// be a slash, so "/data" contains "/data/x" but not "/database". The root needs its own case
// because its slash is already part of the prefix. An empty folder, which is what a missing mount
// option yields, contains nothing.
bool Contains(const std::string& folder, const std::string& path) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The equals sign belongs to the prefix, so an option whose name merely begins with `name` is not
// taken. A missing option and one with an empty value both give an empty string.
std::string OptionValue(const MountEntry& mount, std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  for (const std::string& option : mount.Options) {
    if (option.starts_with(prefix)) return option.substr(prefix.size());
  }
  return {};
}

std::vector<std::string> LowerFolders(const MountEntry& overlay) {
  std::vector<std::string> folders;
  const std::string list = OptionValue(overlay, "lowerdir");
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // Empty pieces are dropped: "/a::/b" gives "/a" and "/b".
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// Starts with a blank because it is appended directly to a path or to the end of a clause.
constexpr std::string_view NotApart =
    " takes locks of its own: copies there and copies here are not kept apart";

}  // namespace

LockVerdict JudgeLockReach(const std::optional<MountEntry>& mount) {
  if (!mount) {
    return {LockReach::CannotTell,
            "the folder's mount is not listed in /proc/self/mountinfo (as in a chroot whose "
            "root is no mount point), so its file system is not known",
            false};
  }
  // For example, "cifs" with "vers=3.1.1" and "nolease" passes over the nobrl, SMB 1 and lease
  // rows and stops at SMB 3, EveryMachine. Without "nolease" it stops one row earlier, at
  // CannotTell with Intermittent set.
  for (const Row& row : Known) {
    if (!NamesType(row.Types, mount->FsType)) continue;
    if (!row.Applies(*mount)) continue;
    return {row.Reach, std::string(row.Reason), row.Networked, row.Intermittent};
  }
  // Only types that no row names get this far, since each type in the table has a row that accepts
  // it whatever its options.
  if (NamesType(UnmeasuredNetworked, mount->FsType)) {
    return {LockReach::CannotTell,
            mount->FsType + ": a file system shared between machines that was never measured",
            true};
  }
  return {LockReach::CannotTell, mount->FsType + ": a file system whose locks are not known",
          false};
}

LockVerdict LockReachOf(const std::string& path) { return JudgeLockReach(MountOf(path)); }

// The switch has no default, so a compiler that checks enumerators can point at it when LockReach
// gains a value; until that value has a case, it reads as "cannot tell".
std::string_view ReachText(LockReach reach) {
  switch (reach) {
    case LockReach::EveryMachine:
      return "locks reach every machine that shares the file";
    case LockReach::ThisMachine:
      return "locks stay on this machine";
    case LockReach::CannotTell:
      break;
  }
  return "cannot tell whether locks reach other machines";
}

std::string_view ReachName(LockReach reach) {
  switch (reach) {
    case LockReach::EveryMachine:
      return "every-machine";
    case LockReach::ThisMachine:
      return "this-machine";
    case LockReach::CannotTell:
      break;
  }
  return "cannot-tell";
}

// Looks both ways: first down, from `mount` to the folders it shows, then up, from the other
// mounts that show a folder holding `path`. The downward sentences name whole folders and do not
// depend on `path`.
std::vector<std::string> UnsharedPathsTo(const std::vector<MountEntry>& mounts,
                                         const MountEntry& mount, const std::string& path) {
  std::vector<std::string> paths;
  if (mount.FsType == "overlay") {
    const std::string upper = OptionValue(mount, "upperdir");
    // An overlay mounted without an upper folder has no such option, and then gets no sentence for
    // it.
    if (!upper.empty())
      paths.push_back("The overlay's upper folder " + upper + std::string(NotApart));
    for (const std::string& lower : LowerFolders(mount)) {
      paths.push_back("The overlay's lower folder " + lower + std::string(NotApart));
    }
  } else if (ShowsAFolder(mount)) {
    paths.push_back("The folder " + mount.Source + ", which this FUSE mount shows," +
                    std::string(NotApart));
  }
  for (const MountEntry& other : mounts) {
    // Compared by mount point, so the file's own mount is not reported as another way to itself.
    if (other.MountPoint == mount.MountPoint) continue;
    if (other.FsType == "overlay") {
      // The upper and lower folders are gathered into one flag, so an overlay gets a single
      // sentence even when several of its folders contain the path.
      bool below = Contains(OptionValue(other, "upperdir"), path);
      for (const std::string& lower : LowerFolders(other)) below = below || Contains(lower, path);
      if (below) paths.push_back("The overlay at " + other.MountPoint + std::string(NotApart));
    } else if (ShowsAFolder(other) && Contains(other.Source, path)) {
      paths.push_back("The FUSE mount at " + other.MountPoint + ", which shows this folder," +
                      std::string(NotApart));
    }
  }
  return paths;
}

std::vector<std::string> UnsharedPathsToOpenFile(int descriptor) {
  const auto mount = MountOfOpenFile(descriptor);
  // An empty list therefore also means that the mount could not be found, not only that there are
  // no other paths.
  if (!mount) return {};
  return UnsharedPathsTo(CurrentMounts(), *mount, PathOfDescriptor(descriptor));
}

}  // namespace sharelock::files
