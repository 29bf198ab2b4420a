/*
 * Builds the XML as one string, either a fixed single case for a run with a problem or a suite for
 * each group with TestCase adding its checks. The totals come from CheckCount and PassedCount.
 * Text taken from the run passes through Xml on its way into an attribute, so new attributes must
 * do the same.
 */
#include "check/report/junit_report.h"

#include <cstdio>

#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;

namespace sharelock::check {

namespace {

// Plain seconds without a unit, as the time attribute takes them: 1.5 becomes "1.500000".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

int FailedCount(const CheckGroup& group) {
  return static_cast<int>(group.Checks.size()) - PassedCount(group);
}

// A passed check is an element closed at once; a failed one holds a failure element, for example
// "expected success, got error 70 (in 2 of 5 rounds)". The message is joined raw and escaped once
// as a whole; escaping its parts earlier would turn "&amp;" into "&amp;amp;".
std::string TestCase(const CheckGroup& group, const CheckOutcome& check) {
  std::string xml = "    <testcase classname=\"sharelock-check." + Xml(group.Id) + "\" name=\"" +
                    Xml(check.Name) + "\"";
  if (check.Passed) return xml + "/>\n";
  std::string message = "expected " + check.Expected + ", got " + check.Got;
  if (check.Rounds > 1) {
    message += " (in " + std::to_string(check.FailedRounds) + " of " +
               std::to_string(check.Rounds) + " rounds)";
  }
  return xml + ">\n      <failure type=\"check\" message=\"" + Xml(message) +
         "\"/>\n    </testcase>\n";
}

}  // namespace

// Safe text first: XML 1.0 cannot hold most control characters at all.
std::string Xml(const std::string& text) {
  std::string xml;
  for (const char c : TerminalSafe(text)) {
    // Going character by character keeps the "&" of an entity just added from being escaped again:
    // "a<b" gives "a&lt;b". A single quote stays as it is, which is enough only while attributes
    // stand in double quotes.
    switch (c) {
      case '&':
        xml += "&amp;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '>':
        xml += "&gt;";
        break;
      case '"':
        xml += "&quot;";
        break;
      default:
        xml += c;
    }
  }
  return xml;
}

std::string JunitReport(const CheckRun& run) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Groups that finished before the trouble are left out here, so the fixed counts of one test and
  // one error stay true.
  if (!run.Problem.empty()) {
    return xml +
           "<testsuites name=\"sharelock-check\" tests=\"1\" failures=\"0\" errors=\"1\">\n"
           "  <testsuite name=\"sharelock-check\" tests=\"1\" failures=\"0\" errors=\"1\" "
           "hostname=\"" +
           Xml(run.HostName) + "\" timestamp=\"" + Xml(run.StartedAt) +
           "\">\n    <testcase classname=\"sharelock-check\" name=\"the folder can be used\">\n"
           "      <error type=\"surroundings\" message=\"" +
           Xml(run.Problem) + "\"/>\n    </testcase>\n  </testsuite>\n</testsuites>\n";
  }
  xml += "<testsuites name=\"sharelock-check\" tests=\"" + std::to_string(CheckCount(run)) +
         "\" failures=\"" + std::to_string(CheckCount(run) - PassedCount(run)) +
         "\" errors=\"0\" time=\"" + Seconds(run.Seconds) + "\">\n";
  for (const CheckGroup& group : run.Groups) {
    xml += "  <testsuite name=\"" + Xml(group.Title) + "\" tests=\"" +
           std::to_string(group.Checks.size()) + "\" failures=\"" +
           std::to_string(FailedCount(group)) + "\" errors=\"0\" time=\"" + Seconds(group.Seconds) +
           "\" hostname=\"" + Xml(run.HostName) + "\" timestamp=\"" + Xml(run.StartedAt) + "\">\n";
    for (const CheckOutcome& check : group.Checks) xml += TestCase(group, check);
    xml += "  </testsuite>\n";
  }
  return xml + "</testsuites>\n";
}

}  // namespace sharelock::check
