#pragma once

// A network client's page cache is a copy of the server's file that other
// machines' writes do not reach, and it goes back to the server a page at a
// time: a page read before another machine wrote a record puts the old
// bytes back over that record (an SMB client that holds a lease does so at
// close). Data files on NFS and SMB are therefore opened without it
// (O_DIRECT; both take the records' unaligned 50-byte reads and writes), so
// that a write reaches the server as exactly its bytes when it is made, and
// a read asks the server.

#include <string>

namespace sharelock::files {

// The open flag that keeps the client's cache out for `path` (an existing
// file or folder): O_DIRECT on NFS and SMB, 0 elsewhere or when it cannot be
// told. It must be given at open: an SMB open keeps the caching it opened
// with.
int UncachedOpenFlag(const std::string& path);

// The same for a file directly inside the folder open as `folder`.
int UncachedOpenFlagInFolder(int folder);

}  // namespace sharelock::files
