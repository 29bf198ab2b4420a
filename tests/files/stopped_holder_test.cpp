// A copy stopped (SIGSTOP) while it holds the gate does not hang the others:
// their requests are answered as lock violations once the bounded wait for
// the gate runs out.

#include <gtest/gtest.h>

#include "tests/files/child_copy.h"
#include "tests/files/temp_folder.h"

namespace {

TEST(StoppedGateHolder, OtherCopiesGetTheirAnswer) {
  TempFolder folder;
  const std::string path = folder.PathOf("gate.dat");
  ChildCopy stopped;
  ChildCopy waiting;
  ASSERT_EQ(waiting.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(stopped.HoldGate(path), 0);
  stopped.Stop();

  // One wait of each kind: shared for a transfer, exclusive for a claim
  // (opens take the same wait as locks).
  EXPECT_EQ(waiting.Read(1), 70);
  EXPECT_EQ(waiting.Lock(1), 70);

  stopped.Continue();
  stopped.Kill();
  EXPECT_EQ(waiting.Write(1, "x"), 0);
  EXPECT_EQ(waiting.Lock(1), 0);
}

}  // namespace
