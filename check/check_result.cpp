/*
 * Counts a group's passed checks; an empty group gives 0.
 */
#include "check/check_result.h"

int PassedCount(const CheckGroup& group) {
  int passed = 0;
  for (const CheckOutcome& check : group.Checks) passed += check.Passed ? 1 : 0;
  return passed;
}
