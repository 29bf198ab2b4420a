#pragma once

// A file layer for the core's tests, linked in place of the real one: it
// records each request and raises the numbers it is told to, so that the
// loop, the trap and the status rows can be driven without files.

#include <deque>
#include <string>
#include <vector>

namespace sharelock::test_support {

struct FakeFileLayer {
  bool SharingInstalled = true;
  std::deque<int> Failures;                  // raised by the next requests, 0 for success
  std::vector<std::string> Requests;         // "open NAME", "lock 7", "close all", ...
  std::vector<std::string> ScreensAtProbes;  // rows 1 to 25 at each sharing probe
};

extern FakeFileLayer FakeFiles;

}  // namespace sharelock::test_support
