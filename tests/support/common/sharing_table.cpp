/*
 * Expands a compact table of open modes into a set of pairs on the first call and hands out that
 * same set on every later one.
 */
#include "tests/support/common/sharing_table.h"

#include <vector>

namespace sharelock::test_support {

const std::set<std::pair<std::string, std::string>>& CoexistingPairs() {
  static const auto pairs = [] {
    // Row: the first open; the letters of the columns that may join it.
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"RR", {"WW", "WS"}}, {"RW", {"RW", "RS"}},
        {"RE", {}},           {"RS", {"RW", "RS", "WW", "WS", "EW", "ES"}},
        {"WR", {"WR", "WS"}}, {"WW", {"RR", "RS"}},
        {"WE", {}},           {"WS", {"RR", "RS", "WR", "WS", "ER", "ES"}},
        {"ER", {"WS"}},       {"EW", {"RS"}},
        {"EE", {}},           {"ES", {"RS", "WS", "ES"}},
    };
    std::set<std::pair<std::string, std::string>> made;
    for (const auto& [first, columns] : rows) {
      // Both orders have an entry of their own: RR lists WW and WW lists RR, so a change to one
      // row needs its mirror.
      for (const std::string& second : columns) made.emplace(first, second);
    }
    return made;
  }();
  return pairs;
}

}  // namespace sharelock::test_support
