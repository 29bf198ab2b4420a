#pragma once

// Reads and writes through one descriptor fail, as they do once a file
// server has dropped the open (EIO over NFSv4 after the lease ran out)
// while its lock calls still go through. The link wraps pread and pwrite
// (failing_transfers.cpp).

// From now on every pread and pwrite of `descriptor` fails with `error`;
// a descriptor of -1 ends it.
void FailTransfersOf(int descriptor, int error);
