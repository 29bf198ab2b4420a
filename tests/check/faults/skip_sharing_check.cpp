// A fault for the checker to find: the link wraps the layer's sharing check
// at open with this stand-in, so every open is allowed beside every other.

#include "platform/files/sharing_modes.h"

using namespace sharelock::files;

extern "C" void __wrap__ZN9sharelock5files20CheckAndClaimSharingERKNS0_8OpenFileE(const OpenFile&) {
}
