#pragma once

// A lock taken with fcntl `command` (F_SETLK, F_OFD_SETLK) on bytes
// start..start+length-1 (length 0: to the end of any file), without
// waiting: how the holders of tests and benchmarks, other than copies,
// take theirs.

#include <fcntl.h>

namespace sharelock::test_support {

inline bool Take(int file, int command, short type, off_t start, off_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = start;
  request.l_len = length;
  return fcntl(file, command, &request) == 0;
}

}  // namespace sharelock::test_support
