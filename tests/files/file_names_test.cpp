// Names typed upper-cased find files whatever the case of their path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/files/file_name.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

std::string Upper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF, which bytes above 0x7F become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(MatchingEntry, ExactSpellingFirstThenTheFirstMatchInByteOrder) {
  // Three entries differ only in case and are not in byte order: "tEST.DAT" equals none of them
  // and must get "TEST.DAT", which sorts first though it stands third. The last entry is not valid
  // UTF-8, and typing its very bytes finds nothing.
  const std::vector<std::string> entries{"test.dat", "Test.dat",      "TEST.DAT",
                                         "other",    "caf\u00e9.dat", "\xff\xfe"};
  struct Case {
    std::string Component;
    std::string Expected;
  };
  const Case cases[] = {
      {"test.dat", "test.dat"},
      {"Test.dat", "Test.dat"},
      {"TEST.DAT", "TEST.DAT"},
      {"tEST.DAT", "TEST.DAT"},
      {"OTHER", "other"},
      {"missing", ""},
      {"test.da", ""},
      // Typed in code page 437 and upper-cased: É is 0x90, é 0x82.
      {"CAF\x90.DAT", "caf\u00e9.dat"},
      {"caf\x82.dat", "caf\u00e9.dat"},
      {"CAFE.DAT", ""},
      {"\xff\xfe", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Component);
    EXPECT_EQ(MatchingEntry(test.Component, entries), test.Expected);
  }
}

TEST(FileNames, AnUpperCasedPathFindsTheFileThroughEveryFolder) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.PathOf("Data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.PathOf("Data/sub").c_str(), 0755), 0);
  const std::string existing = folder.PathOf("Data/sub/Test.dat");
  PutFileBytes(existing, std::string(50, 'e'));

  // Upper changes the temporary folder's own path too, so every component from the root down has
  // to be matched.
  EXPECT_EQ(ResolveFileName(Upper(existing)), existing);
  // A missing file is created as typed, in the folder found.
  EXPECT_EQ(ResolveFileName(Upper(folder.PathOf("Data/sub/new.dat"))),
            folder.PathOf("Data/sub/NEW.DAT"));
  // A new name is spelt in UTF-8 on disk.
  EXPECT_EQ(ResolveFileName(folder.PathOf("DATA/SUB/\x90T\x82.DAT")),
            folder.PathOf("Data/sub/\u00c9T\u00e9.DAT"));
  // The dot components are kept as typed, not folded away: the answer is this long path itself.
  const std::string dotted = folder.PathOf("Data/sub/.././sub/Test.dat");
  EXPECT_EQ(ResolveFileName(Upper(dotted)), dotted);

  ChildCopy copy;
  // The trailing spaces must not count as part of the name, or a new empty file would be opened
  // and the read would give zero bytes.
  ASSERT_EQ(copy.Open(Upper(existing) + "   ", FileAccess::Read, FileDeny::None), 0);
  std::string bytes;
  EXPECT_EQ(copy.Read(1, &bytes), 0);
  EXPECT_EQ(bytes, std::string(50, 'e'));
}

TEST(FileNames, CopiesTypingOneNameInDifferentCaseShareOneFile) {
  TempFolder folder;
  ChildCopy first;
  ChildCopy second;
  ASSERT_EQ(first.Open(folder.PathOf("SHARED.DAT"), FileAccess::ReadWrite, FileDeny::None), 0);
  // The first open created SHARED.DAT, so this one has to find it under the other spelling.
  ASSERT_EQ(second.Open(folder.PathOf("shared.dat"), FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(first.Write(1, "from the first copy"), 0);
  std::string bytes;
  ASSERT_EQ(second.Read(1, &bytes), 0);
  EXPECT_EQ(bytes.substr(0, 19), "from the first copy");
  ASSERT_EQ(first.Lock(1), 0);
  EXPECT_EQ(second.Lock(1), 70);
}

}  // namespace
