/*
 * Builds the text report of a check run as one string: the summary with its failures first, then
 * where it ran, each group in turn, and the timings last. The helpers return finished pieces of
 * text and keep no state, so the order of the report is simply the order of the calls in
 * TextReport. Values observed or taken from the machines, such as results, facts, warnings and
 * host names, pass through TerminalSafe on their way in.
 */
#include "check/text_report.h"

#include <algorithm>
#include <cstdio>

#include "check/timings.h"
#include "platform/safe_text/safe_text.h"

namespace {

// Room for a failed cell such as "!70" and a space before it.
constexpr int CellWidth = 4;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Milliseconds(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", milliseconds);
  return text;
}

// Text already wider than the column is kept whole, so a long name pushes its line out of
// alignment but is never cut.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// "(in 3 of 5 rounds)" where more than one round ran it.
std::string HowOften(const CheckOutcome& check) {
  if (check.Rounds <= 1) return "";
  return " (in " + std::to_string(check.FailedRounds) + " of " + std::to_string(check.Rounds) +
         " rounds)";
}

std::string Outcome(const CheckOutcome& check) {
  return "expected " + check.Expected + ", got " + TerminalSafe(check.Got) + HowOften(check);
}

std::string FailureLine(const CheckOutcome& check) {
  return "   FAIL  " + check.Name + ": " + Outcome(check) + "\n";
}

// The number of checks the grid takes from the front of the group: a side of 12 takes 144.
std::size_t GridCellCount(const CheckGroup& group) {
  return static_cast<std::size_t>(group.GridSide) * static_cast<std::size_t>(group.GridSide);
}

// Lays out the group's first checks row by row. With a side of 12, row 2 and column 3, counted
// from 0, is check 27. It indexes without testing, so the group must have a label for each row and
// at least side times side checks; GroupReport tests the checks before calling.
std::string Grid(const CheckGroup& group) {
  std::string text =
      "   " + group.GridNote +
      ".\n"
      "   Letters as in the Open command: access R read, W write, E read/write; then deny\n"
      "   R read, W write, E read and write, S none. ok: opened; 70: refused with error 70;\n"
      "   ! marks a cell against the rule.\n\n";
  const auto side = static_cast<std::size_t>(group.GridSide);
  // Eight spaces match the five of indent and three of row label below, which keeps the headings
  // over their columns.
  text += "        ";
  for (const std::string& label : group.GridLabels) text += RightAligned(label, CellWidth);
  text += "\n";
  for (std::size_t row = 0; row < side; ++row) {
    text += "     " + Padded(group.GridLabels[row], 3);
    for (std::size_t column = 0; column < side; ++column) {
      const CheckOutcome& cell = group.Checks[row * side + column];
      text += RightAligned((cell.Passed ? "" : "!") + cell.Cell, CellWidth);
    }
    text += "\n";
  }
  text += "\n";
  // A cell has room only for a mark, so each failed one is spelled out under the grid.
  for (std::size_t i = 0; i < GridCellCount(group); ++i) {
    if (!group.Checks[i].Passed) text += FailureLine(group.Checks[i]);
  }
  return text;
}

// Lists the checks from `first` on, with the name column as wide as the longest name among them.
// When the grid has taken every check, the result is empty.
std::string Table(const CheckGroup& group, std::size_t first) {
  std::size_t width = 0;
  for (std::size_t i = first; i < group.Checks.size(); ++i) {
    width = std::max(width, group.Checks[i].Name.size());
  }
  std::string text;
  for (std::size_t i = first; i < group.Checks.size(); ++i) {
    const CheckOutcome& check = group.Checks[i];
    text += check.Passed ? "   pass  " : "   FAIL  ";
    text += Padded(check.Name, width) + "  ";
    // A passed check shows only what it got; a failed one adds what was expected and, over several
    // rounds, how often it failed.
    text += check.Passed ? TerminalSafe(check.Got) : Outcome(check);
    text += "\n";
  }
  return text;
}

std::string GroupReport(const CheckGroup& group, int number) {
  std::string text =
      std::to_string(number) + ". " + group.Title + ": " + std::to_string(PassedCount(group)) +
      " of " + std::to_string(group.Checks.size()) + " passed, " + Seconds(group.Seconds) + "\n";
  std::size_t first = 0;
  // A group with a grid side but too few checks to fill it falls back to the plain table, which
  // shows every check it has.
  if (group.GridSide > 0 && group.Checks.size() >= GridCellCount(group)) {
    text += Grid(group);
    // Checks beyond the grid still appear, in the table after it.
    first = GridCellCount(group);
  }
  text += Table(group, first);
  for (const GroupFact& fact : group.Facts) {
    text += "   " + TerminalSafe(fact.Key) + ": " + TerminalSafe(fact.Value) + "\n";
  }
  for (const std::string& warning : group.Warnings) {
    text += "   WARNING: " + TerminalSafe(warning) + "\n";
  }
  return text + "\n";
}

// Gathers the failures and warnings of all groups at the top, so a reader need not search the
// groups, where they appear again. The run's own warnings come before those of the groups.
std::string Summary(const CheckRun& run) {
  std::string text = std::to_string(PassedCount(run)) + " of " + std::to_string(CheckCount(run)) +
                     " checks passed";
  if (run.Rounds > 1) text += " in every one of " + std::to_string(run.Rounds) + " rounds";
  text += "\n";
  for (const CheckGroup& group : run.Groups) {
    for (const CheckOutcome& check : group.Checks) {
      if (!check.Passed)
        text += "Failed: " + group.Title + ": " + check.Name + ": " + Outcome(check) + "\n";
    }
  }
  for (const std::string& warning : run.Warnings)
    text += "WARNING: " + TerminalSafe(warning) + "\n";
  for (const CheckGroup& group : run.Groups) {
    for (const std::string& warning : group.Warnings) {
      text += "WARNING: " + TerminalSafe(warning) + "\n";
    }
  }
  return text;
}

std::string Timings(const CheckRun& run) {
  const auto summaries = SummariseTimings(run.Timings);
  // Releases can exist without call timings, so the section is left out only when both are empty.
  if (summaries.empty() && run.Timings.Releases.empty()) return "";
  std::string text =
      "Timings: each file-service call as the copy that made it measured it,\n"
      "median and 99th percentile\n";
  std::size_t width = 0;
  for (const TimingSummary& summary : summaries) width = std::max(width, summary.Machine.size());
  for (const TimingSummary& summary : summaries) {
    text += "   " + Padded(TerminalSafe(summary.Machine), width) + "  " +
            Padded(summary.Operation, 7) +
            RightAligned(Milliseconds(summary.MedianMilliseconds), 12) +
            RightAligned(Milliseconds(summary.P99Milliseconds), 12) + "  (" +
            std::to_string(summary.Count) + " calls)\n";
  }
  if (!run.Timings.Releases.empty()) {
    text += "From a holder's death to the other copy getting in (the longest of the rounds):\n";
  }
  // A list searched by name, not a map, keeps the cases in the order they first came up. Delays of
  // 120, 340 and 200 ms for one case leave 340.
  std::vector<std::pair<std::string, double>> longest;
  for (const ReleaseDelay& release : run.Timings.Releases) {
    auto same = std::find_if(longest.begin(), longest.end(),
                             [&](const auto& kept) { return kept.first == release.Case; });
    if (same == longest.end()) {
      longest.emplace_back(release.Case, release.Milliseconds);
    } else {
      same->second = std::max(same->second, release.Milliseconds);
    }
  }
  for (const auto& [name, milliseconds] : longest) {
    text += "   " + Padded(name, 48) + RightAligned(Milliseconds(milliseconds), 12) + "\n";
  }
  return text;
}

}  // namespace

std::string TextReport(const CheckRun& run) {
  std::string text = Summary(run);
  // Without a slash the position is npos, and adding 1 wraps it to 0, so the whole name is shown.
  const std::size_t slash = run.ScratchFile.find_last_of('/');
  text += "Folder " + TerminalSafe(run.Folder) + " on " + TerminalSafe(run.HostName) +
          ", scratch file " + TerminalSafe(run.ScratchFile.substr(slash + 1)) + " (removed)\n";
  if (run.Peer) {
    text += "Peer " + TerminalSafe(run.Peer->HostName) + " (sharelock " +
            TerminalSafe(run.Peer->ProgramVersion) + "), folder " + TerminalSafe(run.Peer->Folder) +
            ": A ran here, B and C there\n";
  }
  text += std::to_string(run.ProcessesStarted) + " processes started, " + Seconds(run.Seconds) +
          " in all\n\n";
  int number = 1;
  for (const CheckGroup& group : run.Groups) text += GroupReport(group, number++);
  return text + Timings(run);
}
