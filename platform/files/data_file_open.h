#pragma once

// Getting the one descriptor of an open: read/write whenever the user and
// the file system allow it (the locks need both), else the access asked for.
// A missing file is created empty and closed before the real open, so that
// no descriptor is closed once the open holds locks. Anything but a regular
// file is refused without blocking and without touching it: a directory with
// 75, anything else with 54. On NFS and SMB the descriptor bypasses the
// client's page cache (uncached_io.h).

#include <string>

#include "platform/files/open_files.h"

namespace sharelock::files {

// An open of `path` with its descriptor; the sharing mode is not claimed yet.
OpenFile OpenDataFile(const std::string& path, FileAccess access, FileDeny deny, int recordLength);

// The same for `name` directly inside the folder open as `folder`, for a
// process that must touch nothing else there: a missing file is not created,
// no symbolic link is followed, and anything but a regular file with exactly
// one link is refused (54) before a byte of it is read or written.
OpenFile OpenDataFileInFolder(int folder, const std::string& name, FileAccess access, FileDeny deny,
                              int recordLength);

}  // namespace sharelock::files
