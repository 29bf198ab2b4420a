#pragma once

// Which second open may join a first, by their mode letters: 25 of the 144
// pairs, as every SMB server and DOS's sharing support agree. Written out by
// hand here, once, so that the layer and the checker's rule are both judged
// against a table neither of them computes.

#include <set>
#include <string>
#include <utility>

namespace sharelock::test_support {

// (first, second) for every pair where the second open succeeds.
const std::set<std::pair<std::string, std::string>>& CoexistingPairs();

}  // namespace sharelock::test_support
