#pragma once

// The listing as one JSON object on one line, for scripts (the README
// describes its keys).

#include <optional>
#include <string>

#include "locks/listing.h"

namespace sharelock::locks {

// `time`: the time stamp of a --watch listing, left out when nothing.
std::string JsonListing(const Listing& listing, const std::optional<std::string>& time);

}  // namespace sharelock::locks
