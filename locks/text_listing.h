#pragma once

// The listing as lines for a person. Every text that comes from outside (the
// file's name, commands, user names, the mount) is made safe to show.

#include <string>

#include "locks/listing.h"

namespace sharelock::locks {

// `headings`: the lines of the file, its mount and the notes first.
std::string TextListing(const Listing& listing, bool headings = true);

// "PID 4242 sharelock A (ann)", "another machine (nfs4 srv:/export)".
std::string HolderText(const Holder& holder, const Listing& listing);

}  // namespace sharelock::locks
