// Sharing modes between copies in different processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "tests/support/common/child_copy.h"
#include "tests/support/common/sharing_table.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

// Copies in child processes open one shared file in chosen access and deny modes, and the tests
// check which opens may stand side by side. An open answers 0 when it is granted and 70 when one
// still in force excludes it. Each open counts against later ones until its Close, so the order of
// opens and closes decides every expected result.
constexpr int SharingViolation = 70;

int OpenIn(ChildCopy& copy, const std::string& path, const std::string& letters) {
  // Letters that stand for no mode make value() throw, so a mistyped case fails instead of opening
  // in some other mode.
  const OpenMode mode = ModeOfLetters(letters).value();
  return copy.Open(path, mode.Access, mode.Deny);
}

TEST(SharingModes, TwoCopiesSucceedExactlyForTheCompatiblePairs) {
  // The loop takes its expected results from this table, so its size is pinned first.
  ASSERT_EQ(CoexistingPairs().size(), 25u);
  TempFolder folder;
  const std::string path = folder.PathOf("shared.dat");
  ChildCopy first;
  ChildCopy second;
  for (const OpenMode firstMode : AllOpenModes()) {
    for (const OpenMode secondMode : AllOpenModes()) {
      const std::pair letters{ModeLetters(firstMode), ModeLetters(secondMode)};
      SCOPED_TRACE(letters.first + " then " + letters.second);
      ASSERT_EQ(first.Open(path, firstMode.Access, firstMode.Deny), 0);
      const bool compatible = CoexistingPairs().contains(letters);
      EXPECT_EQ(second.Open(path, secondMode.Access, secondMode.Deny),
                compatible ? 0 : SharingViolation);
      // The next pair uses the same copies and path, so nothing of this one may stay open.
      first.Close();
      second.Close();
    }
  }
}

TEST(SharingModes, AThirdOpenMustSuitBothOthers) {
  TempFolder folder;
  const std::string path = folder.PathOf("shared.dat");
  ChildCopy reader;
  ChildCopy writer;
  ChildCopy third;
  // The first letter is the access, the second what others are denied: RS reads, WS writes, and
  // neither denies anything.
  ASSERT_EQ(OpenIn(reader, path, "RS"), 0);
  ASSERT_EQ(OpenIn(writer, path, "WS"), 0);

  struct Case {
    std::string Mode;
    int Expected;
  };
  const Case cases[] = {
      {"RS", 0},                 // suits both
      {"ES", 0},                 // suits both
      {"RW", SharingViolation},  // denies the writer's write
      {"WR", SharingViolation},  // denies the reader's read
      {"EE", SharingViolation},  // denies both
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Mode);
    EXPECT_EQ(OpenIn(third, path, test.Mode), test.Expected);
    // Without this, a granted case such as ES would still be open and distort the next one.
    third.Close();
  }

  // Its modes go with the writer's open: denying write is then allowed.
  writer.Close();
  EXPECT_EQ(OpenIn(third, path, "RW"), 0);
}

TEST(SharingModes, ARefusedOpenLeavesNoTrace) {
  TempFolder folder;
  const std::string path = folder.PathOf("shared.dat");
  ChildCopy first;
  ChildCopy refused;
  ChildCopy later;
  ASSERT_EQ(OpenIn(first, path, "RS"), 0);
  ASSERT_EQ(OpenIn(refused, path, "EE"), SharingViolation);
  // Had the refused open kept its deny markers, this open would fail.
  EXPECT_EQ(OpenIn(later, path, "ES"), 0);
  // Its file number stays free for another try.
  first.Close();
  later.Close();
  EXPECT_EQ(OpenIn(refused, path, "EE"), 0);
}

TEST(SharingModes, OpensInOneProcessExcludeEachOtherToo) {
  TempFolder folder;
  const std::string path = folder.PathOf("shared.dat");
  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::ReadWrite, 1), 0);
  // The first open denies reading, so a second one under file number 2 is refused even in the same
  // process.
  EXPECT_EQ(copy.Open(path, FileAccess::Read, FileDeny::None, 2), SharingViolation);
  copy.Close(1);
  EXPECT_EQ(copy.Open(path, FileAccess::Read, FileDeny::None, 2), 0);
}

}  // namespace
