#pragma once

// Getting the one descriptor of an open: read/write whenever the user and
// the file system allow it (the locks need both), else the access asked for.
// A missing file is created empty and closed before the real open, so that
// no descriptor is closed once the open holds locks. Anything but a regular
// file is refused without blocking and without touching it: a directory with
// 75, anything else with 54.

#include <string>

#include "platform/files/open_files.h"

// An open of `path` with its descriptor; the sharing mode is not claimed yet.
OpenFile OpenDataFile(const std::string& path, FileAccess access, FileDeny deny, int recordLength);
