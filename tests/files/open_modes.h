#pragma once

// The twelve open modes by the letters the user types: access R, W or E
// (read/write), then the lock letter R, W, E (both) or S (shared: deny none).

#include <array>
#include <string>

#include "platform/files/shared_file.h"

struct OpenMode {
  FileAccess Access;
  FileDeny Deny;
};

OpenMode ModeOf(const std::string& letters);

inline const std::array<std::string, 12> AllModes{"RR", "RW", "RE", "RS", "WR", "WW",
                                                  "WE", "WS", "ER", "EW", "EE", "ES"};
