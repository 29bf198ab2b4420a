#pragma once

// --watch: the listing again whenever it changes, with the time of the
// change, until Ctrl+C (or SIGTERM, SIGHUP). On a terminal the screen is
// redrawn; elsewhere each change is appended (one JSON object per line, or
// the lines after a line with the time).
//
// Between two listings only what is cheap is looked at again: the lock
// lines of the descriptors open on the file, opens and closes of the file
// (inotify), the lock tests of its parts, and now and then every process's
// descriptors; never the kernel's whole table.

#include <string_view>

#include "locks/listing.h"
#include "locks/output_form.h"

namespace sharelock::locks {

// The exit status: 0 after Ctrl+C, 128 + N after signal N, 1 when the
// output could not be written.
int WatchLocks(const ListedFile& file, const ListingChoices& choices, const OutputForm& form,
               std::string_view program);

}  // namespace sharelock::locks
