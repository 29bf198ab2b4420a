#pragma once

// A lock of the open file description on bytes start..start+length-1, or
// their unlock (F_UNLCK), without waiting: what the benchmarks' holders do.

#include <fcntl.h>

inline bool Take(int file, short type, off_t start, off_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = start;
  request.l_len = length;
  return fcntl(file, F_OFD_SETLK, &request) == 0;
}
