#pragma once

#include <string>

// Rows `first` to `last` of the console, trailing blanks removed, one line
// each; a zero byte shows as "~".
std::string ScreenText(int first, int last);
