#pragma once

// The sharing rule the checks expect, written out here on its own rather
// than taken from the layer under test, so that a fault in the layer's rule
// shows as a failed check.

#include "platform/files/data_file.h"

namespace sharelock::check {

// A new open is allowed beside an existing one iff neither's access meets
// the other's deny set.
bool OpensCoexist(files::OpenMode existing, files::OpenMode next);

}  // namespace sharelock::check
