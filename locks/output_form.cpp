/*
 * Picks the writer for a listing: JSON goes before raw, text is the default, and the headings
 * choice does not reach JSON.
 */
#include "locks/output_form.h"

#include "locks/json_listing.h"
#include "locks/raw_listing.h"
#include "locks/text_listing.h"

namespace sharelock::locks {

std::string FormedListing(const Listing& listing, const OutputForm& form,
                          const std::optional<std::string>& time) {
  if (form.Json) return JsonListing(listing, time);
  if (form.Raw) return RawListing(listing, form.Headings);
  return TextListing(listing, form.Headings);
}

}  // namespace sharelock::locks
