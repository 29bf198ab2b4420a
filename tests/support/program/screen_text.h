#pragma once

#include <string>

namespace sharelock::test_support {

// Rows `first` to `last` of the console, trailing blanks removed, one line
// each; a zero byte shows as "~".
std::string ScreenText(int first, int last);

}  // namespace sharelock::test_support
