#pragma once

// The outcome of every check, grouped as the report shows them.

#include <string>
#include <vector>

struct CheckOutcome {
  std::string Name;
  std::string Expected;
  std::string Got;
  bool Passed = false;
  std::string Cell;  // the sharing grid's short form of Got
};

struct GroupFact {
  std::string Key;
  std::string Value;
};

struct CheckGroup {
  std::string Title;
  std::vector<CheckOutcome> Checks;
  int GridSide = 0;  // when set, the first GridSide^2 checks form a grid
  std::vector<std::string> GridLabels;
  std::vector<GroupFact> Facts;       // shown under the table
  std::vector<std::string> Warnings;  // shown under it and above the tables
  double Seconds = 0;
};

int PassedCount(const CheckGroup& group);
