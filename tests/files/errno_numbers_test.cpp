// The translation of Linux refusals into error numbers, step by step.

#include "platform/files/errno_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace sharelock::files;

namespace {

// An errno and the error number expected for it in each of the three steps.
struct ErrnoCase {
  int Errno;
  int Opening;
  int Transferring;
  int Locking;
};

TEST(ErrnoNumbers, Table) {
  // Only EACCES and EINVAL depend on the step. EACCES is 75 when opening but 70, the same as
  // EAGAIN, when transferring or locking; EINVAL gives 64, 51 and 75.
  const ErrnoCase cases[] = {
      {EAGAIN, 70, 70, 70}, {EACCES, 75, 70, 70},  {EPERM, 75, 75, 75},  {EISDIR, 75, 75, 75},
      {EROFS, 70, 70, 70},  {ENOLCK, 75, 75, 75},  {ENOSYS, 75, 75, 75}, {EINVAL, 64, 51, 75},
      {ENOENT, 76, 76, 76}, {ENOTDIR, 76, 76, 76}, {ELOOP, 76, 76, 76},  {ENAMETOOLONG, 76, 76, 76},
      {EMFILE, 67, 67, 67}, {ENFILE, 67, 67, 67},  {EIO, 57, 57, 57},    {ENOSPC, 61, 61, 61},
      {EDQUOT, 61, 61, 61}, {EFBIG, 61, 61, 61},   {ENXIO, 68, 68, 68},  {ENODEV, 68, 68, 68},
      {EXDEV, 75, 75, 75},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Errno);
    EXPECT_EQ(ErrorNumberFor(FileStep::Opening, test.Errno), test.Opening);
    EXPECT_EQ(ErrorNumberFor(FileStep::Transferring, test.Errno), test.Transferring);
    EXPECT_EQ(ErrorNumberFor(FileStep::Locking, test.Errno), test.Locking);
  }
}

TEST(ErrnoNumbers, ConflictsAndMissingLockSupport) {
  EXPECT_TRUE(MeansLockConflict(EAGAIN));
  // POSIX lets fcntl report a lock held by another process as either EAGAIN or EACCES, so both
  // must count as a conflict.
  EXPECT_TRUE(MeansLockConflict(EACCES));
  EXPECT_FALSE(MeansLockConflict(ENOLCK));
  EXPECT_TRUE(MeansNoLockSupport(ENOLCK));
  // EINVAL counts as missing lock support just as ENOLCK does, which fits the table: both give 75
  // when locking.
  EXPECT_TRUE(MeansNoLockSupport(EINVAL));
  EXPECT_FALSE(MeansNoLockSupport(EAGAIN));
}

}  // namespace
