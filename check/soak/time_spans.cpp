/*
 * Merges time spans that lie close together, and tests whether an interval comes near one of them.
 * NearAny searches by halving, so it needs the ordered, separate spans that MergedSpans returns.
 */
#include "check/soak/time_spans.h"

#include <algorithm>

namespace sharelock::check {

std::vector<TimeSpan> MergedSpans(std::vector<TimeSpan> spans, std::int64_t gap) {
  std::sort(spans.begin(), spans.end(),
            [](const TimeSpan& a, const TimeSpan& b) { return a.From < b.From; });
  std::vector<TimeSpan> merged;
  for (const TimeSpan& span : spans) {
    if (!merged.empty() && span.From <= merged.back().To + gap) {
      // The later start may still have the earlier end, hence the maximum. With a gap of 10, spans
      // 0 to 50 and 60 to 65 become 0 to 65, with their counts added.
      merged.back().To = std::max(merged.back().To, span.To);
      merged.back().Count += span.Count;
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

bool NearAny(const std::vector<TimeSpan>& merged, std::int64_t from, std::int64_t to,
             std::int64_t gap) {
  // The first span that does not end more than a gap before `from`.
  const auto near =
      std::lower_bound(merged.begin(), merged.end(), from - gap,
                       [](const TimeSpan& span, std::int64_t when) { return span.To < when; });
  return near != merged.end() && near->From <= to + gap;
}

}  // namespace sharelock::check
