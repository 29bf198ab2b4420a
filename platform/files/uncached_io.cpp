/*
 * Asks the file system of a path or an open folder for its type and turns that into an open flag;
 * a failed query counts as a local file system.
 */
#include "platform/files/uncached_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace sharelock::files {

namespace {

bool IsNetworkFileSystemType(long type) {
  // Comparing as long keeps the SMB constants' high bit from mattering.
  return type == NFS_SUPER_MAGIC || type == static_cast<long>(CIFS_SUPER_MAGIC) ||
         type == static_cast<long>(SMB2_SUPER_MAGIC);
}

int FlagFor(const struct statfs& status) {
  return IsNetworkFileSystemType(static_cast<long>(status.f_type)) ? O_DIRECT : 0;
}

}  // namespace

int UncachedOpenFlag(const std::string& path) {
  struct statfs status {};
  return statfs(path.c_str(), &status) == 0 ? FlagFor(status) : 0;
}

int UncachedOpenFlagInFolder(int folder) {
  struct statfs status {};
  return fstatfs(folder, &status) == 0 ? FlagFor(status) : 0;
}

}  // namespace sharelock::files
