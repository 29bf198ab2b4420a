/*
 * Builds groups one outcome at a time. NewGroup sets up an empty group, and AddOutcome gives each
 * outcome an id not yet used in it, notes whether it failed and moves the progress on. An id
 * depends on what the group already holds, so the order of adding decides which of two equal names
 * gets the number.
 */
#include "check/checks/check_result.h"

#include "check/report/progress.h"

namespace sharelock::check {

int PassedCount(const CheckGroup& group) {
  int passed = 0;
  for (const CheckOutcome& check : group.Checks) passed += check.Passed ? 1 : 0;
  return passed;
}

namespace {

std::string Slug(const std::string& name) {
  std::string slug;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool capital = c >= 'A' && c <= 'Z';
    if (letter || capital) {
      slug += capital ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (!slug.empty() && slug.back() != '-') {
      // A run of other characters gives one dash: "A, the holder" becomes "a-the-holder".
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace

std::string CheckId(const CheckGroup& group, const std::string& name) {
  const std::string base = group.Id + "." + Slug(name);
  std::string id = base;
  // In group "locks", a second "A locks record 3 again" gets "locks.a-locks-record-3-again-2".
  for (int repeat = 2;; ++repeat) {
    bool taken = false;
    for (const CheckOutcome& check : group.Checks) taken = taken || check.Id == id;
    if (!taken) return id;
    id = base + "-" + std::to_string(repeat);
  }
}

CheckGroup NewGroup(std::string id, std::string title, int planned) {
  CheckGroup group;
  group.Id = std::move(id);
  group.Title = std::move(title);
  group.Planned = planned;
  return group;
}

void AddOutcome(CheckGroup& group, CheckOutcome outcome) {
  outcome.Id = CheckId(group, outcome.Name);
  outcome.FailedRounds = outcome.Passed ? 0 : 1;
  group.Checks.push_back(std::move(outcome));
  ShowProgress(group.Title, static_cast<int>(group.Checks.size()), group.Planned);
}

std::optional<int> ErrorNumber(int error) {
  if (error < 0) return std::nullopt;
  return error;
}

}  // namespace sharelock::check
