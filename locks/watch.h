#pragma once

// --watch: the listing again whenever it changes, with the time of the
// change, until Ctrl+C (or SIGTERM, SIGHUP). On a terminal the screen is
// redrawn; elsewhere each change is appended as plain lines (or one JSON
// object per line).

#include <string_view>

#include "locks/listing.h"

// The exit status: 0 after Ctrl+C, 128 + N after signal N, 1 when the
// output could not be written.
int WatchLocks(const ListedFile& file, bool json, std::string_view program);
