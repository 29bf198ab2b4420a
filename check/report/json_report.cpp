/*
 * Builds the whole report as one JSON string, by joining pieces rather than through a document
 * tree. JsonReport writes the outer object and calls one helper for each nested part; each helper
 * returns a complete value, except TimingsJson, which also supplies the member after its own. Text
 * from the run goes through JsonQuoted, while numbers, true, false and null are written bare. A
 * run with a problem keeps the same members, with zero counts and empty lists.
 */
#include "check/report/json_report.h"

#include <cstdio>

#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// Six decimals at all times: 1.5 becomes 1.500000. Keeping to fixed notation avoids exponents for
// small times.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// Null means no number applies, which differs from 0, the number for success.
std::string Integer(std::optional<int> value) {
  return value ? std::to_string(*value) : std::string("null");
}

// Only for members where empty means absent; elsewhere an empty text stays a quoted empty string.
std::string StringOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonQuoted(text);
}

std::string StringList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, so an empty list gives "[]" and two items
    // give one comma.
    json += (i > 0 ? ", " : "") + JsonQuoted(items[i]);
  }
  return json + "]";
}

// Facts become members of one object, keyed by their own text and kept in the order they were
// added.
std::string FactsJson(const std::vector<GroupFact>& facts) {
  std::string json = "{";
  for (std::size_t i = 0; i < facts.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonQuoted(facts[i].Key) + ": " + JsonQuoted(facts[i].Value);
  }
  return json + "}";
}

// The expected and received texts are for reading; the two error numbers beside them let a program
// compare without parsing words.
std::string CheckJson(const CheckOutcome& check) {
  return "{\"id\": " + JsonQuoted(check.Id) + ", \"name\": " + JsonQuoted(check.Name) +
         ", \"passed\": " + Bool(check.Passed) + ", \"expected\": " + JsonQuoted(check.Expected) +
         ", \"got\": " + JsonQuoted(check.Got) +
         ", \"expected_error\": " + Integer(check.ExpectedError) +
         ", \"got_error\": " + Integer(check.GotError) +
         ", \"rounds\": " + std::to_string(check.Rounds) +
         ", \"failed_rounds\": " + std::to_string(check.FailedRounds) + "}";
}

// The passed and total figures are counted from the group's checks here, so they agree with the
// list that follows.
std::string GroupJson(const CheckGroup& group) {
  std::string json =
      "    {\"id\": " + JsonQuoted(group.Id) + ", \"name\": " + JsonQuoted(group.Title) +
      ", \"passed\": " + std::to_string(PassedCount(group)) +
      ", \"total\": " + std::to_string(group.Checks.size()) +
      ", \"seconds\": " + Number(group.Seconds) + ",\n     \"facts\": " + FactsJson(group.Facts) +
      ", \"warnings\": " + StringList(group.Warnings) + ",\n     \"checks\": [\n";
  for (std::size_t i = 0; i < group.Checks.size(); ++i) {
    // JSON allows no comma after the last element, so the final check gets only a line break. With
    // three checks, the first two get commas.
    json += "      " + CheckJson(group.Checks[i]) + (i + 1 < group.Checks.size() ? ",\n" : "\n");
  }
  return json + "     ]}";
}

std::string PeerJson(const CheckRun& run) {
  // A run without a second machine gives null for the whole object, rather than an object of empty
  // fields.
  if (!run.Theirs) return "null";
  const Greeting& theirs = *run.Theirs;
  return "{\"host\": " + JsonQuoted(theirs.HostName) +
         ", \"version\": " + JsonQuoted(theirs.ProgramVersion) +
         ", \"protocol\": " + std::to_string(theirs.ProtocolVersion) +
         ", \"folder\": " + JsonQuoted(theirs.Folder) +
         ", \"mount\": {\"mount_point\": " + JsonQuoted(theirs.MountPoint) +
         ", \"type\": " + JsonQuoted(theirs.FileSystemType) +
         ", \"source\": " + JsonQuoted(theirs.Source) +
         ", \"locking_options\": " + JsonQuoted(theirs.LockingOptions) + "}}";
}

std::string TimingsJson(const CheckRun& run) {
  std::string json = "[";
  // Summarised once before the loop, which then only formats the results.
  const auto summaries = SummariseTimings(run.Timings);
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const TimingSummary& summary = summaries[i];
    // The std::string is needed here: both neighbours are plain literals, and two of those cannot
    // be joined with +.
    json += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"machine\": " + JsonQuoted(summary.Machine) +
            ", \"operation\": " + JsonQuoted(summary.Operation) +
            ", \"count\": " + std::to_string(summary.Count) +
            ", \"median_ms\": " + Number(summary.MedianMilliseconds) +
            ", \"p99_ms\": " + Number(summary.P99Milliseconds) + "}";
  }
  // Closes the timings array and opens a second member, so the returned text is only valid right
  // after a "timings" key.
  json += "],\n \"release_delays\": [";
  for (std::size_t i = 0; i < run.Timings.Releases.size(); ++i) {
    const ReleaseDelay& release = run.Timings.Releases[i];
    // Delays are listed one by one, unlike the timings above, which are reduced to a count, a
    // median and a 99th percentile.
    json += std::string(i > 0 ? ", " : "") + "{\"check\": " + JsonQuoted(release.Case) +
            ", \"ms\": " + Number(release.Milliseconds) + "}";
  }
  return json + "]";
}

}  // namespace

std::string JsonReport(const CheckRun& run) {
  // An empty Problem is the sole sign of a usable run. It governs the counts, the groups and the
  // timings below, so they cannot disagree. The version macro must be a string literal, as it is
  // joined to its neighbours at compile time.
  const bool usable = run.Problem.empty();
  std::string json = "{\"schema\": " + std::to_string(JsonSchemaVersion) +
                     ", \"program\": \"sharelock-check\", \"version\": \"" SHARELOCK_VERSION "\"" +
                     ", \"started\": " + JsonQuoted(run.StartedAt) +
                     ",\n \"hosts\": {\"here\": " + JsonQuoted(run.HostName) +
                     ", \"peer\": " + (run.Theirs ? JsonQuoted(run.Theirs->HostName) : "null") +
                     "}, \"peer\": " + PeerJson(run) + ",\n \"folder\": " + JsonQuoted(run.Folder) +
                     ", \"scratch_file\": " + StringOrNull(run.ScratchFile) +
                     ", \"usable\": " + Bool(usable) +
                     ", \"problem\": " + StringOrNull(run.Problem) +
                     ",\n \"rounds\": " + std::to_string(usable ? run.Rounds : 0) +
                     ", \"passed\": " + std::to_string(usable ? PassedCount(run) : 0) +
                     ", \"total\": " + std::to_string(usable ? CheckCount(run) : 0) +
                     ", \"processes_started\": " + std::to_string(run.ProcessesStarted) +
                     ", \"seconds\": " + Number(run.Seconds) +
                     ",\n \"warnings\": " + StringList(run.Warnings) + ",\n \"groups\": [\n";
  // The groups array is opened above and closed below in either case, so skipping this leaves an
  // empty list and the JSON stays well formed.
  if (usable) {
    for (std::size_t i = 0; i < run.Groups.size(); ++i) {
      // Same comma rule as for the checks inside a group: two groups give one comma, after the
      // first.
      json += GroupJson(run.Groups[i]) + (i + 1 < run.Groups.size() ? ",\n" : "\n");
    }
  }
  // The fallback spells out both members that TimingsJson would have written, so readers find
  // "release_delays" in unusable runs as well.
  return json +
         " ],\n \"timings\": " + (usable ? TimingsJson(run) : "[],\n \"release_delays\": []") +
         "}\n";
}

}  // namespace sharelock::check
