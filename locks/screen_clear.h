#pragma once

// What clears standard output's terminal and puts the cursor at its top, as
// terminfo knows it for TERM; nothing when standard output is no terminal or
// terminfo has no such string (the listing then goes out as plain lines).

#include <optional>
#include <string>

namespace sharelock::locks {

std::optional<std::string> ScreenClearSequence();

}  // namespace sharelock::locks
