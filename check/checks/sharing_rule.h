#pragma once

// The sharing rule the checks expect, written out here on its own rather
// than taken from the layer under test, so that a fault in the layer's rule
// shows as a failed check.

#include <array>
#include <string>

#include "platform/files/shared_file.h"

struct OpenMode {
  FileAccess Access;
  FileDeny Deny;
};

// The twelve modes in the order of the Open command's letters: access R, W,
// E, each with deny R, W, E, S.
const std::array<OpenMode, 12>& AllOpenModes();

// A new open is allowed beside an existing one iff neither's access meets
// the other's deny set.
bool OpensCoexist(OpenMode existing, OpenMode next);

// The Open command's two letters, "ES" for read/write deny none.
std::string ModeLetters(OpenMode mode);
