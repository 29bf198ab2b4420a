#pragma once

// Where a folder lies, found where a silent file server may hold the
// looking (a process aside, aside_hand_over.h) and read back here, where
// only the kernel's list of mounts is read: its mount.

#include <optional>
#include <string>

#include "platform/files/mount_info.h"

namespace sharelock::check {

// The folder's canonical path and device, as text.
std::string FolderWhereabouts(const std::string& folder);

// The mount that text names; nothing when the folder could not be placed.
std::optional<files::MountEntry> MountOfWhereabouts(const std::string& whereabouts);

// The mount a folder's path lies on by its text alone, nothing looked up:
// for a line about a server that never answered the looking.
std::optional<files::MountEntry> MountByPathText(const std::string& folder);

}  // namespace sharelock::check
