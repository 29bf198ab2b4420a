#pragma once

// A one-line progress indication on standard error, shown only when that is
// a terminal: a check on a slow network mount can take a while.

#include <string>

void StartProgress();
void ShowProgress(const std::string& group, int checksDone);
void EndProgress();
