#pragma once

// Lines of the report for a person, none wider than a terminal of 80
// columns.

#include <cstddef>
#include <string>
#include <string_view>

namespace sharelock::check {

inline constexpr std::size_t ReportWidth = 80;

// The columns a line of UTF-8 takes (one per character).
std::size_t Columns(std::string_view text);

// `line` (its own indent included) broken at blanks into lines of at most
// ReportWidth columns, each continuation indented by `hang` blanks (at most
// 56); a word too long for a line is cut. Every line ends with a newline.
std::string Wrapped(std::string_view line, std::size_t hang);

}  // namespace sharelock::check
