#pragma once

// The forms a listing can be written in, as the command line chose.

#include <optional>
#include <string>

#include "locks/listing.h"

namespace sharelock::locks {

struct OutputForm {
  bool Json = false;
  bool Raw = false;
  bool Headings = true;
};

// `time`: the time stamp of a --watch listing, for JSON only.
std::string FormedListing(const Listing& listing, const OutputForm& form,
                          const std::optional<std::string>& time);

}  // namespace sharelock::locks
