/*
 * Writes a finished run, or the reason a folder could not be used, as JSON text assembled by hand.
 * JsonReport nests groups, and GroupJson nests their facts, warnings and checks; texts that come
 * from the data pass through JsonQuoted, while numbers and booleans are written bare.
 */
#include "check/json_report.h"

#include <cstdio>

#include "check/safe_text.h"

namespace {

// Fixed notation with six decimals, so 0.5 becomes 0.500000. The value has to be finite, since
// JSON has no number for infinity or NaN.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

std::string StringList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The comma goes before every item but the first, so an empty list gives [].
    json += (i > 0 ? ", " : "") + JsonQuoted(items[i]);
  }
  return json + "]";
}

std::string FactsJson(const std::vector<GroupFact>& facts) {
  std::string json = "{";
  for (std::size_t i = 0; i < facts.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonQuoted(facts[i].Key) + ": " + JsonQuoted(facts[i].Value);
  }
  return json + "}";
}

std::string CheckJson(const CheckOutcome& check) {
  return "{\"name\": " + JsonQuoted(check.Name) + ", \"passed\": " + Bool(check.Passed) +
         ", \"expected\": " + JsonQuoted(check.Expected) + ", \"got\": " + JsonQuoted(check.Got) +
         "}";
}

std::string GroupJson(const CheckGroup& group) {
  std::string json = "    {\"name\": " + JsonQuoted(group.Title) +
                     ", \"passed\": " + std::to_string(PassedCount(group)) +
                     ", \"total\": " + std::to_string(group.Checks.size()) +
                     ", \"seconds\": " + Number(group.Seconds) +
                     ",\n     \"facts\": " + FactsJson(group.Facts) +
                     ", \"warnings\": " + StringList(group.Warnings) + ",\n     \"checks\": [\n";
  for (std::size_t i = 0; i < group.Checks.size(); ++i) {
    // Here the comma follows the item and is left out after the last one, as JSON allows no
    // trailing comma.
    json += "      " + CheckJson(group.Checks[i]) + (i + 1 < group.Checks.size() ? ",\n" : "\n");
  }
  return json + "     ]}";
}

}  // namespace

std::string JsonReport(const CheckRun& run) {
  std::string json = "{\"passed\": " + std::to_string(PassedCount(run)) +
                     ", \"total\": " + std::to_string(CheckCount(run)) +
                     ", \"folder\": " + JsonQuoted(run.Folder) +
                     ", \"scratch_file\": " + JsonQuoted(run.ScratchFile) +
                     ",\n \"processes_started\": " + std::to_string(run.ProcessesStarted) +
                     ", \"seconds\": " + Number(run.Seconds) + ",\n \"groups\": [\n";
  for (std::size_t i = 0; i < run.Groups.size(); ++i) {
    json += GroupJson(run.Groups[i]) + (i + 1 < run.Groups.size() ? ",\n" : "\n");
  }
  return json + " ]}\n";
}

// This object has "usable" and "problem" in place of the counts and groups, so a reader can tell
// it from a report by the "usable" key.
std::string JsonFolderProblem(const std::string& folder, const std::string& problem) {
  return "{\"folder\": " + JsonQuoted(folder) +
         ", \"usable\": false, \"problem\": " + JsonQuoted(problem) + "}\n";
}
