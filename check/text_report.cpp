#include "check/text_report.h"

#include <algorithm>
#include <cstdio>

#include "check/safe_text.h"

namespace {

constexpr int CellWidth = 4;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string FailureLine(const CheckOutcome& check) {
  return "   FAIL  " + check.Name + ": expected " + check.Expected + ", got " + check.Got + "\n";
}

std::size_t GridCellCount(const CheckGroup& group) {
  return static_cast<std::size_t>(group.GridSide) * static_cast<std::size_t>(group.GridSide);
}

std::string Grid(const CheckGroup& group) {
  const auto side = static_cast<std::size_t>(group.GridSide);
  std::string text =
      "   A holds the first open (row) while B makes the second (column). Letters as in the\n"
      "   Open command: access R read, W write, E read/write; then deny R read, W write,\n"
      "   E read and write, S none. ok: opened; 70: refused with error 70;\n"
      "   ! marks a cell against the rule.\n\n";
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
  for (std::size_t i = 0; i < GridCellCount(group); ++i) {
    if (!group.Checks[i].Passed) text += FailureLine(group.Checks[i]);
  }
  return text;
}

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
    text += check.Passed ? check.Got : "expected " + check.Expected + ", got " + check.Got;
    text += "\n";
  }
  return text;
}

std::string GroupReport(const CheckGroup& group, int number) {
  std::string text =
      std::to_string(number) + ". " + group.Title + ": " + std::to_string(PassedCount(group)) +
      " of " + std::to_string(group.Checks.size()) + " passed, " + Seconds(group.Seconds) + "\n";
  std::size_t first = 0;
  if (group.GridSide > 0 && group.Checks.size() >= GridCellCount(group)) {
    text += Grid(group);
    first = GridCellCount(group);
  }
  text += Table(group, first);
  for (const GroupFact& fact : group.Facts) {
    text += "   " + fact.Key + ": " + TerminalSafe(fact.Value) + "\n";
  }
  for (const std::string& warning : group.Warnings) {
    text += "   WARNING: " + TerminalSafe(warning) + "\n";
  }
  return text + "\n";
}

}  // namespace

std::string TextReport(const CheckRun& run) {
  std::string text = std::to_string(PassedCount(run)) + " of " + std::to_string(CheckCount(run)) +
                     " checks passed\n";
  for (const CheckGroup& group : run.Groups) {
    for (const std::string& warning : group.Warnings) {
      text += "WARNING: " + TerminalSafe(warning) + "\n";
    }
  }
  const std::size_t slash = run.ScratchFile.find_last_of('/');
  text += "Folder " + TerminalSafe(run.Folder) + ", scratch file " +
          TerminalSafe(run.ScratchFile.substr(slash + 1)) + " (removed)\n";
  text += std::to_string(run.ProcessesStarted) + " processes started, " + Seconds(run.Seconds) +
          " in all\n\n";
  int number = 1;
  for (const CheckGroup& group : run.Groups) text += GroupReport(group, number++);
  return text;
}
