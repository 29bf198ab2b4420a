#pragma once

// Reads and writes through one descriptor fail, as they do once a file
// server has dropped the open (EIO over NFSv4 after the lease ran out)
// while its lock calls still go through; so does asking it where the data
// lies (lseek's SEEK_DATA), which NFSv4.2 refuses alike. The link wraps
// pread, pwrite and lseek (failing_transfers.cpp).

// From now on every pread, pwrite and lseek of `descriptor` fails with
// `error`; a descriptor of -1 ends it.
void FailTransfersOf(int descriptor, int error);

// From now on only lseek of `descriptor` fails with `error`, as SMB refuses
// SEEK_DATA to a handle that cannot read (EACCES); -1 ends it.
void FailSeeksOf(int descriptor, int error);
