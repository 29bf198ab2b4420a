#pragma once

// The outcome of every check, grouped as the report shows them.

#include <optional>
#include <string>
#include <vector>

namespace sharelock::check {

struct CheckOutcome {
  std::string Id;  // stable: the group's id and the check's name, for machines
  std::string Name;
  std::string Expected;
  std::string Got;
  bool Passed = false;
  std::string Cell;  // the sharing grid's short form of Got
  // The file services' error numbers (0 for success) where the check is
  // about one; none where it is about bytes or an answer of another kind.
  std::optional<int> ExpectedError;
  std::optional<int> GotError;
  int Rounds = 1;        // how many rounds ran it
  int FailedRounds = 0;  // in how many of them it failed
};

struct GroupFact {
  std::string Key;
  std::string Value;
};

struct CheckGroup {
  std::string Id;  // stable, for machines: "sharing", "locks", ...
  std::string Title;
  std::vector<CheckOutcome> Checks;
  int Planned = 0;   // how many checks it is to make, for the progress line
  int GridSide = 0;  // when set, the first GridSide^2 checks form a grid
  std::vector<std::string> GridLabels;
  std::string GridNote;               // who holds the first open, who makes the second
  std::vector<GroupFact> Facts;       // shown under the table
  std::vector<std::string> Warnings;  // shown under it and above the tables
  double Seconds = 0;
};

int PassedCount(const CheckGroup& group);

// An id made of the check's name: lower-case letters and digits, the rest
// dashes; a name met before in the group gets "-2", "-3", ...
std::string CheckId(const CheckGroup& group, const std::string& name);

// A group, empty, with the id and title and what it plans.
CheckGroup NewGroup(std::string id, std::string title, int planned);

// Adds one outcome, with its id, and moves the progress indication on.
void AddOutcome(CheckGroup& group, CheckOutcome outcome);

// The number of an answer for the reports: an error number, or none where
// the answer was no answer at all.
std::optional<int> ErrorNumber(int error);

}  // namespace sharelock::check
