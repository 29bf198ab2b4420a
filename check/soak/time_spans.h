#pragma once

// Stretches of a soak's time (microseconds on the checker's clock), such as
// the answers that showed a server out of reach; stretches less than a gap
// apart count as one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sharelock::check {

// Answers of unavailability less than a second apart are one window.
inline constexpr std::int64_t WindowGapMicroseconds = 1000000;

struct TimeSpan {
  std::int64_t From = 0;
  std::int64_t To = 0;
  std::size_t Count = 1;  // the stretches merged into it
};

// In order of From, none within `gap` of another.
std::vector<TimeSpan> MergedSpans(std::vector<TimeSpan> spans, std::int64_t gap);

// Whether [from, to] comes within `gap` of one of the merged spans.
bool NearAny(const std::vector<TimeSpan>& merged, std::int64_t from, std::int64_t to,
             std::int64_t gap);

}  // namespace sharelock::check
