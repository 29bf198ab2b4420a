#pragma once

// The listing as raw lines, one for each holder of each entry, for scripts.
// Every text that comes from outside is made safe to show.

#include <string>

#include "locks/listing.h"

namespace sharelock::locks {

// One line for each holder of each entry, its fields parted by one blank
// and every blank in them escaped (\x20), for scripts that split lines:
//   ENTRY WHAT START END LOCK MACHINE PID USER COMMAND
// ENTRY: mode, record, gate or foreign; WHAT: a mode's letters ("E/S"), the
// record numbers ("2" or "2-5"), "gate", or a foreign lock's kind; START
// and END: the bytes ("EOF": to the end of any file); "-" where a field has
// nothing. `headings`: the names of the fields first.
std::string RawListing(const Listing& listing, bool headings = true);

}  // namespace sharelock::locks
