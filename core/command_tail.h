#pragma once

#include <string>
#include <vector>

namespace sharelock::core {

// The longest command tail the program's platform could hand over.
inline constexpr std::size_t CommandTailLimit = 126;

// The command tail from the program's arguments: joined with single blanks,
// UTF-8 characters turned into their code-page-437 bytes (those it lacks
// dropped), and cut to CommandTailLimit bytes. Text that is not UTF-8 is
// kept byte for byte.
std::string CommandTailOf(const std::vector<std::string>& arguments);

}  // namespace sharelock::core
