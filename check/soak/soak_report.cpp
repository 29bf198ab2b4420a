/*
 * Turns a judged soak into text for a terminal, JSON for programs or JUnit XML for test tools. The
 * three entry points only read the same facts, history and summary, so they need no order among
 * themselves, but the summary must be complete first. The summary gives the totals, rates and
 * violations; the history gives the machine names and the operation lines that a violation's
 * indices stand for, so both must come from the same soak. Machine names, paths and violation
 * sentences pass through TerminalSafe, JsonQuoted or Xml, whichever the format needs.
 */
#include "check/soak/soak_report.h"

#include <cstdio>

#include "check/report/json_report.h"
#include "check/report/junit_report.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;

namespace sharelock::check {

namespace {

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Zero takes the plural: 0 gives "0 files", 1 gives "1 file".
std::string Plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string MachineList(const SoakHistory& history) {
  std::string list;
  for (std::size_t i = 0; i < history.Machines.size(); ++i) {
    list += (i > 0 ? ", " : "") + TerminalSafe(history.Machines[i]);
  }
  return list;
}

// Reads like "2 violations in 1500 operations of 4 copies on 2 machines (a, b), 60.0 s, seed 7". A
// count of zero bypasses Plural to say "no violation".
std::string Headline(const SoakHistory& history, const SoakSummary& summary) {
  const std::size_t found = summary.Violations.size();
  return (found == 0 ? std::string("no violation") : Plural(found, "violation", "violations")) +
         " in " + Plural(summary.Operations, "operation", "operations") + " of " +
         Plural(history.Copies.size(), "copy", "copies") + " on " +
         Plural(history.Machines.size(), "machine", "machines") + " (" + MachineList(history) +
         "), " + Fixed(summary.Seconds, 1) + " s, seed " + std::to_string(history.Seed);
}

// Each kind's first violations with the operations that prove them.
std::string ViolationsText(const SoakHistory& history, const SoakSummary& summary) {
  if (summary.Violations.empty()) return "";
  std::string text = "\nViolations:\n";
  for (const auto& [kind, count] : summary.ViolationCounts) {
    text += "  " + std::string(ViolationId(kind)) + ": " + std::to_string(count);
    // The count is the full one; the note appears only when the list below is cut short.
    text += count > ShownViolations ? " (the first " + std::to_string(ShownViolations) + " below)\n"
                                    : "\n";
  }
  std::map<ViolationKind, std::size_t> shown;
  for (const Violation& violation : summary.Violations) {
    // The count goes up before the comparison, and a kind not yet in the map starts at zero, so
    // exactly the first ShownViolations of a kind pass. The limit is per kind, which keeps a
    // frequent kind from crowding out a rare one.
    if (++shown[violation.Kind] > ShownViolations) continue;
    text += "\n  " + std::string(ViolationId(violation.Kind)) + ": " +
            TerminalSafe(violation.What) + "\n";
    for (const std::size_t at : violation.Ops)
      text += "    " + TerminalSafe(OpLine(history, at)) + "\n";
  }
  return text;
}

// Text longer than the width is kept whole, so a long name pushes its row's columns to the right
// instead of losing its end.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RatesText(const SoakSummary& summary) {
  // The heading's column widths, 8, 10, 11 and 10 characters, match the row format below with its
  // separating blanks; change both together.
  std::string text = "\n  " + Padded("machine", 16) + Padded("operation", 11) +
                     "   count     per s  median ms    p99 ms\n";
  for (const SoakRate& rate : summary.Rates) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%8zu %9.1f %10.3f %9.3f", rate.Count, rate.PerSecond,
                  rate.MedianMilliseconds, rate.P99Milliseconds);
    // The name is made printable before it is padded, so that the padding is measured on the text
    // that is really shown.
    text +=
        "  " + Padded(TerminalSafe(rate.Machine), 16) + Padded(rate.Operation, 11) + numbers + "\n";
  }
  return text;
}

std::string RefusalsText(const SoakSummary& summary) {
  std::string text = "\nRefusals by error number:";
  // Returning here also protects the last step, which would otherwise overwrite the heading's
  // colon.
  if (summary.Refusals.empty()) return text + " none\n";
  for (const auto& [error, count] : summary.Refusals) {
    text += " " + std::to_string(error) + " x " + std::to_string(count) + ",";
  }
  // Each entry ends in a comma, and the last comma becomes the line's end: " 32 x 3, 33 x 1,"
  // loses only its final character.
  text.back() = '\n';
  return text;
}

// The error numbers in the heading are fixed text, while the count and windows come from the
// summary; a change to what the summary counts as unavailable must be repeated here.
std::string UnavailableText(const SoakHistory& history, const SoakSummary& summary) {
  std::string text = "Unavailable (errors 57, 68, 71, no answer):";
  if (summary.UnavailableAnswers == 0) {
    text += " none\n";
  } else {
    text += " " + Plural(summary.UnavailableAnswers, "answer", "answers") + "\n";
    for (const UnavailableWindow& window : summary.Windows) {
      text += "  " + TerminalSafe(window.Machine) + ": " + Fixed(window.FromSeconds, 3) + " s to " +
              Fixed(window.ToSeconds, 3) + " s, " + Plural(window.Answers, "answer", "answers") +
              "\n";
    }
  }
  text += "Copies gone:";
  if (summary.GoneCopies.empty()) return text + " none\n";
  for (const GoneCopy& gone : summary.GoneCopies) {
    // The copy number indexes Copies, and that entry's Machine indexes Machines. With at(), a
    // number out of range, a negative one included, throws instead of reading past the end.
    const auto machine = history.Copies.at(static_cast<std::size_t>(gone.Copy)).Machine;
    text += " " + std::to_string(gone.Copy) + " (" +
            TerminalSafe(history.Machines.at(static_cast<std::size_t>(machine))) +
            (gone.EndedSeconds ? ", ended by " + Fixed(*gone.EndedSeconds, 3) + " s"
                               : ", its end not seen: possibly holding to the end") +
            "),";
  }
  text.back() = '\n';
  return text;
}

// Fixed notation never produces an exponent, and six decimals keep microseconds where the value is
// in seconds: 0.0015 becomes 0.001500.
std::string Number(double value) { return Fixed(value, 6); }

// The index is the operation's position in the whole history, so a program can find it there and
// recognise one operation that proves several violations.
std::string OpJson(const SoakHistory& history, std::size_t at) {
  const SoakOp& op = history.Ops.at(at);
  const auto machine = history.Copies.at(static_cast<std::size_t>(op.Copy)).Machine;
  std::string json =
      "{\"index\": " + std::to_string(at) + ", \"copy\": " + std::to_string(op.Copy) +
      ", \"machine\": " + JsonQuoted(history.Machines.at(static_cast<std::size_t>(machine))) +
      ", \"text\": " + JsonQuoted(OpLine(history, at)) + "}";
  return json;
}

std::string ViolationsJson(const SoakHistory& history, const SoakSummary& summary) {
  std::string json =
      "{\"count\": " + std::to_string(summary.Violations.size()) + ", \"by_kind\": {";
  bool first = true;
  // Kinds without a violation are written with 0, so the same keys are present in each report. The
  // cast relies on the kinds being numbered from 0 without gaps; a new kind needs ViolationKinds
  // raised, or it is left out here and in the JUnit report.
  for (int kind = 0; kind < ViolationKinds; ++kind) {
    const auto found = summary.ViolationCounts.find(static_cast<ViolationKind>(kind));
    json += (first ? "" : ", ") + JsonQuoted(ViolationId(static_cast<ViolationKind>(kind))) + ": " +
            std::to_string(found == summary.ViolationCounts.end() ? 0 : found->second);
    first = false;
  }
  json += "}, \"shown\": [";
  // The same limit per kind as in the text report, so "shown" can hold fewer entries than "count"
  // says.
  std::map<ViolationKind, std::size_t> shown;
  first = true;
  for (const Violation& violation : summary.Violations) {
    if (++shown[violation.Kind] > ShownViolations) continue;
    json += std::string(first ? "" : ", ") +
            "{\"kind\": " + JsonQuoted(ViolationId(violation.Kind)) +
            ", \"what\": " + JsonQuoted(violation.What) + ", \"operations\": [";
    for (std::size_t i = 0; i < violation.Ops.size(); ++i) {
      json += (i > 0 ? ", " : "") + OpJson(history, violation.Ops[i]);
    }
    json += "]}";
    first = false;
  }
  return json + "]}";
}

std::string RatesJson(const SoakSummary& summary) {
  std::string json = "[";
  for (std::size_t i = 0; i < summary.Rates.size(); ++i) {
    const SoakRate& rate = summary.Rates[i];
    json += std::string(i > 0 ? ", " : "") + "{\"machine\": " + JsonQuoted(rate.Machine) +
            ", \"operation\": " + JsonQuoted(rate.Operation) +
            ", \"count\": " + std::to_string(rate.Count) +
            ", \"per_second\": " + Number(rate.PerSecond) +
            ", \"median_ms\": " + Number(rate.MedianMilliseconds) +
            ", \"p99_ms\": " + Number(rate.P99Milliseconds) + "}";
  }
  return json + "]";
}

// Returns a run of members without enclosing braces; the caller must place it inside an object.
std::string OthersJson(const SoakHistory& history, const SoakSummary& summary) {
  std::string json = "\"refusals\": [";
  bool first = true;
  for (const auto& [error, count] : summary.Refusals) {
    json += std::string(first ? "" : ", ") + "{\"error\": " + std::to_string(error) +
            ", \"count\": " + std::to_string(count) + "}";
    first = false;
  }
  json += "], \"unavailable\": {\"answers\": " + std::to_string(summary.UnavailableAnswers) +
          ", \"windows\": [";
  for (std::size_t i = 0; i < summary.Windows.size(); ++i) {
    const UnavailableWindow& window = summary.Windows[i];
    json += std::string(i > 0 ? ", " : "") + "{\"machine\": " + JsonQuoted(window.Machine) +
            ", \"from_s\": " + Number(window.FromSeconds) +
            ", \"to_s\": " + Number(window.ToSeconds) +
            ", \"answers\": " + std::to_string(window.Answers) + "}";
  }
  // "gone_copies" holds bare copy numbers; "gone" lists the same copies in the same order with
  // their end times, null where the end was not seen.
  json += "]}, \"gone_copies\": [";
  for (std::size_t i = 0; i < summary.GoneCopies.size(); ++i) {
    json += (i > 0 ? ", " : "") + std::to_string(summary.GoneCopies[i].Copy);
  }
  json += "], \"gone\": [";
  for (std::size_t i = 0; i < summary.GoneCopies.size(); ++i) {
    const GoneCopy& gone = summary.GoneCopies[i];
    json += std::string(i > 0 ? ", " : "") + "{\"copy\": " + std::to_string(gone.Copy) +
            ", \"ended_s\": " + (gone.EndedSeconds ? Number(*gone.EndedSeconds) : "null") + "}";
  }
  json += "], \"copies\": [";
  // The position in this array is the copy number, which is how a reader turns the numbers in
  // "gone" into machine names.
  for (std::size_t copy = 0; copy < history.Copies.size(); ++copy) {
    json += (copy > 0 ? ", " : "") +
            JsonQuoted(history.Machines.at(static_cast<std::size_t>(history.Copies[copy].Machine)));
  }
  return json + "]";
}

// Empty text counts as not known and becomes a bare null, not an empty string.
std::string OrNull(const std::string& text) { return text.empty() ? "null" : JsonQuoted(text); }

}  // namespace

std::string SoakTextReport(const SoakReportFacts& facts, const SoakHistory& history,
                           const SoakSummary& summary) {
  std::string text = "Soak: " + Headline(history, summary) + "\n";
  // Folder and history file are left out when empty, giving for example "Folder /mnt/a, 4 files of
  // 16 records each, history h.log".
  if (!facts.Folder.empty()) text += "Folder " + TerminalSafe(facts.Folder) + ", ";
  text += Plural(static_cast<std::size_t>(history.Files), "file", "files") + " of " +
          Plural(static_cast<std::size_t>(history.Records), "record", "records") + " each";
  if (!facts.HistoryFile.empty()) text += ", history " + TerminalSafe(facts.HistoryFile);
  text += "\n";
  for (const std::string& warning : facts.Warnings)
    text += "WARNING: " + TerminalSafe(warning) + "\n";
  return text + ViolationsText(history, summary) + RatesText(summary) + RefusalsText(summary) +
         UnavailableText(history, summary);
}

// "usable" and "problem" are both derived from facts.Problem, so they cannot contradict each
// other. The remaining members are written even when there is a problem, which leaves the layout
// the same for a program reading it.
std::string SoakJsonReport(const SoakReportFacts& facts, const SoakHistory& history,
                           const SoakSummary& summary) {
  std::string json =
      "{\"schema\": " + std::to_string(JsonSchemaVersion) +
      ", \"program\": \"sharelock-check\", \"version\": " + JsonQuoted(SHARELOCK_VERSION) +
      ", \"kind\": \"soak\", \"started\": " + OrNull(facts.StartedAt) +
      ", \"host\": " + OrNull(facts.HostName) + ", \"folder\": " + OrNull(facts.Folder) +
      ", \"history\": " + OrNull(facts.HistoryFile) +
      ", \"usable\": " + (facts.Problem.empty() ? "true" : "false") +
      ", \"problem\": " + OrNull(facts.Problem) + ", \"warnings\": [";
  for (std::size_t i = 0; i < facts.Warnings.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonQuoted(facts.Warnings[i]);
  }
  json += "], \"machines\": [";
  for (std::size_t i = 0; i < history.Machines.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonQuoted(history.Machines[i]);
  }
  json += "], \"files\": " + std::to_string(history.Files) +
          ", \"records\": " + std::to_string(history.Records) +
          ", \"seed\": " + std::to_string(history.Seed) +
          ", \"seconds\": " + Number(summary.Seconds) +
          ", \"operations\": " + std::to_string(summary.Operations) +
          ", \"rates\": " + RatesJson(summary) + ", " + OthersJson(history, summary) +
          ", \"violations\": " + ViolationsJson(history, summary) + "}\n";
  return json;
}

std::string SoakJunitReport(const SoakReportFacts& facts, const SoakHistory& history,
                            const SoakSummary& summary) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // A soak that could not run becomes a single test with an error. Returning before the kinds are
  // listed matters: with no violations recorded, they would all appear as passed tests.
  if (!facts.Problem.empty()) {
    return xml +
           "<testsuites name=\"sharelock-check\" tests=\"1\" failures=\"0\" errors=\"1\">\n"
           "  <testsuite name=\"Soak\" tests=\"1\" failures=\"0\" errors=\"1\">\n"
           "    <testcase classname=\"sharelock-check.soak\" name=\"the soak can run\">\n"
           "      <error type=\"surroundings\" message=\"" +
           Xml(facts.Problem) + "\"/>\n    </testcase>\n  </testsuite>\n</testsuites>\n";
  }
  // Each kind is one test, so this counts kinds, not violations: five of one kind and two of
  // another make 2 failures in 6 tests. It relies on the map having entries only for kinds that
  // were found.
  const std::string failures = std::to_string(summary.ViolationCounts.size());
  const std::string counts = "tests=\"" + std::to_string(ViolationKinds) + "\" failures=\"" +
                             failures + "\" errors=\"0\" time=\"" + Number(summary.Seconds) + "\"";
  xml += "<testsuites name=\"sharelock-check\" " + counts + ">\n  <testsuite name=\"Soak\" " +
         counts + " hostname=\"" + Xml(facts.HostName) + "\" timestamp=\"" + Xml(facts.StartedAt) +
         "\">\n";
  for (int k = 0; k < ViolationKinds; ++k) {
    const auto kind = static_cast<ViolationKind>(k);
    xml += "    <testcase classname=\"sharelock-check.soak\" name=\"" +
           std::string(ViolationId(kind)) + "\"";
    const auto found = summary.ViolationCounts.find(kind);
    // A test case without a child element counts as passed.
    if (found == summary.ViolationCounts.end()) {
      xml += "/>\n";
      continue;
    }
    // The first violation's sentence stays raw here because it is escaped together with the
    // message below; the proof is escaped piece by piece as it grows. Each thus goes through Xml
    // once.
    std::string first;
    std::string proof;
    for (const Violation& violation : summary.Violations) {
      if (violation.Kind != kind) continue;
      first = violation.What;
      proof = Xml(violation.What);
      for (const std::size_t at : violation.Ops) proof += "\n" + Xml(OpLine(history, at));
      // Only the first violation of the kind is given with its operations; the message carries the
      // full count.
      break;
    }
    xml += ">\n      <failure type=\"violation\" message=\"" +
           Xml(Plural(found->second, "violation", "violations") + "; the first: " + first) + "\">" +
           proof + "\n      </failure>\n    </testcase>\n";
  }
  return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace sharelock::check
