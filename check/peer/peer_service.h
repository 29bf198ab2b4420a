#pragma once

// The peer's side: carries out requests against the file services until the
// checker closes the request pipe, then ends the process. With a folder
// (its descriptor, else -1), an open of a path is of a name directly in it,
// and a name that holds anything but a plain file is refused (PeerRefused,
// with why in Bytes) before a byte of it is read or written.

namespace sharelock::peer {

[[noreturn]] void ServePeerRequests(int requests, int replies, int folder);

}  // namespace sharelock::peer
