#pragma once

// The NFSv4 lease of a mount, as the server told this machine's client: a
// workstation that goes silent keeps its locks at the server for at least
// that long after it last reached it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/mount_info.h"

namespace sharelock::check {

// Seconds, or 0 where the mount is no NFSv4 one or the kernel does not say
// (/proc/self/mountstats, which asks no server).
int NfsLeaseSeconds(const std::optional<files::MountEntry>& mount);

// The lease_time of the mount at `mountPoint` in a mountstats text, or 0.
int LeaseInMountStats(std::string_view mountStats, const std::string& mountPoint);

}  // namespace sharelock::check
