// Every refusal of the file layer as its error number, in one process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/shared_file.h"
#include "platform/run_error.h"
#include "tests/support/common/raised_error.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

constexpr int DataFile = 12;

// Gives the error number of one open, or 0 when it succeeds. Everything is closed afterwards,
// since a file number left open would make the next call answer 55 instead of its own error.
int OpenError(const std::string& name, FileAccess access = FileAccess::ReadWrite) {
  const int error = ErrorOf([&] { OpenRecordFile(name, DataFile, 50, access, FileDeny::None); });
  CloseAllFiles();
  return error;
}

// Opens files as an ordinary user would, so that permissions count for root
// too.
class AsOrdinaryUser {
 public:
  // setfsuid returns the previous file system user id, which the destructor puts back. The real
  // and effective ids stay as they are, so only access to files is judged differently while the
  // object lives.
  AsOrdinaryUser() : previous_(setfsuid(65534)) {}
  ~AsOrdinaryUser() { setfsuid(previous_); }

 private:
  int previous_;
};

class FileErrors : public ::testing::Test {
 protected:
  // Runs also after a failed ASSERT, so no file number stays open into the next test.
  void TearDown() override { CloseAllFiles(); }

  void OpenData(FileAccess access) { OpenRecordFile(data, DataFile, 50, access, FileDeny::None); }

  // Members are initialised in the order declared, so this must stay above data, whose initialiser
  // asks it for a path.
  TempFolder folder;
  const std::string data = folder.PathOf("data.dat");
};

TEST_F(FileErrors, NamesThatAreRefusedBeforeAnythingIsOpened) {
  struct Case {
    std::string Name;
    int Expected;
  };
  // A name of spaces alone is refused like an empty one. Device names count in either case but
  // only with their colon, and what follows the colon does not matter.
  const Case cases[] = {
      {"", 64},
      {"      ", 64},
      {folder.PathOf("A*.DAT"), 64},
      {folder.PathOf("A?.DAT"), 64},
      {"NULL:", 54},
      {"nul", 0},  // no device name: a file of the working folder, created
      {"lpt1:whatever", 54},
      {"COM4:", 54},
      {"KYBD:", 54},
      {"SCRN:", 54},
      {"CONS:", 54},
  };
  // The bare name "nul" is created relative to the working folder, so the test moves into its
  // temporary folder first.
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(OpenError(test.Name), test.Expected);
  }
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileErrors, WhatCannotBeOpened) {
  ASSERT_EQ(mkdir(folder.PathOf("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(folder.PathOf("fifo").c_str(), 0644), 0);
  PutFileBytes(folder.PathOf("readonly.dat"), "x");
  ASSERT_EQ(chmod(folder.PathOf("readonly.dat").c_str(), 0444), 0);
  // The ordinary user must be able to pass through the folder, or the opens of readonly.dat would
  // be refused for the folder's mode and not for the file's own.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);

  // Only a missing folder on the way gives 76 here; a missing last component would be created.
  EXPECT_EQ(OpenError(folder.PathOf("missing/DATA.DAT")), 76);
  EXPECT_EQ(OpenError(folder.PathOf("folder")), 75);
  EXPECT_EQ(OpenError(folder.PathOf("folder"), FileAccess::Read), 75);
  EXPECT_EQ(OpenError(folder.PathOf("fifo")), 54);
  EXPECT_EQ(OpenError("/dev/null"), 54);
  {
    const AsOrdinaryUser user;
    EXPECT_EQ(OpenError(folder.PathOf("readonly.dat")), 75);
    EXPECT_EQ(OpenError(folder.PathOf("readonly.dat"), FileAccess::Write), 75);
    EXPECT_EQ(OpenError(folder.PathOf("readonly.dat"), FileAccess::Read), 0);
  }
  // The name is acceptable here; the record length of 0 is what gives 5.
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("X.DAT", DataFile, 0, FileAccess::Read, FileDeny::None); }),
            5);
}

// A name in a folder opened once: only a plain file is opened, nothing is
// made, and nothing it leads to is read or written.
TEST_F(FileErrors, InAFolderOnlyAPlainFileOpens) {
  TempFolder outside;
  PutFileBytes(outside.PathOf("secret"), "secret");
  PutFileBytes(folder.PathOf("plain.dat"), "x");
  PutFileBytes(folder.PathOf("readonly.dat"), "x");
  ASSERT_EQ(chmod(folder.PathOf("readonly.dat").c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(symlink(outside.PathOf("secret").c_str(), folder.PathOf("link").c_str()), 0);
  // Opening this with creation through the link would make the file "made" outside the folder,
  // which the end of the test looks for.
  ASSERT_EQ(symlink(outside.PathOf("made").c_str(), folder.PathOf("dangling").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", folder.PathOf("device").c_str()), 0);
  // A hard link is a regular file by type; that it shares its data with the outside file shows in
  // its link count of 2.
  ASSERT_EQ(link(outside.PathOf("secret").c_str(), folder.PathOf("second-name").c_str()), 0);
  ASSERT_EQ(mkfifo(folder.PathOf("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.PathOf("sub").c_str(), 0755), 0);
  PutFileBytes(folder.PathOf("sub/below.dat"), "x");
  // The test owns this descriptor. CloseAllFiles runs after each openIn, yet the next call starts
  // from the same folder again, so it has to stay open until the last case is done.
  const int opened = open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  const auto openIn = [&](const std::string& name, FileAccess access = FileAccess::ReadWrite) {
    const int error = ErrorOf(
        [&] { OpenRecordFileInFolder(opened, name, DataFile, 50, access, FileDeny::None); });
    CloseAllFiles();
    return error;
  };
  // Anything but a single plain component gives 64, even where the path exists, as sub/below.dat
  // does. A missing name gives 76 because nothing is created here, and an entry of the wrong kind
  // gives 54, a folder included, for which OpenRecordFile answers 75.
  const struct {
    std::string Name;
    int Expected;
  } cases[] = {
      {"plain.dat", 0},
      {"", 64},
      {".", 64},
      {"..", 64},
      {"sub/below.dat", 64},
      {folder.PathOf("plain.dat"), 64},
      {"missing.dat", 76},
      {"link", 54},
      {"dangling", 54},
      {"device", 54},
      {"second-name", 54},
      {"fifo", 54},
      {"sub", 54},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(openIn(test.Name), test.Expected);
  }
  {
    const AsOrdinaryUser user;
    EXPECT_EQ(openIn("readonly.dat"), 75);
    EXPECT_EQ(openIn("readonly.dat", FileAccess::Read), 0);
  }
  close(opened);
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("missing.dat")));
  EXPECT_FALSE(std::filesystem::exists(outside.PathOf("made")));
  EXPECT_EQ(FileBytes(outside.PathOf("secret")), "secret");
}

TEST_F(FileErrors, AMissingFileIsCreatedEmptyWhateverTheAccess) {
  OpenData(FileAccess::Read);
  EXPECT_EQ(FileBytes(data), "");
  std::string bytes;
  // Record 1 covers bytes 0 to 49 of an empty file, so the read lies wholly past the end and
  // yields 50 zero bytes, not an error.
  ReadRecord(DataFile, 1, bytes);
  EXPECT_EQ(bytes, std::string(50, '\0'));
}

TEST_F(FileErrors, ASecondOpenOfTheFileNumberIsRefusedAndTheFirstStays) {
  OpenData(FileAccess::ReadWrite);
  EXPECT_EQ(ErrorOf([&] { OpenData(FileAccess::Read); }), 55);
  // The wildcard test comes first.
  EXPECT_EQ(ErrorOf([&] { OpenRecordFile("*", DataFile, 50, FileAccess::Read, FileDeny::None); }),
            64);
  // Shows that both refused opens left the first one alone: closed, it would answer 52, and
  // replaced by a Read open, 75.
  EXPECT_EQ(ErrorOf([] { WriteRecord(DataFile, 1, "still open"); }), 0);
}

TEST_F(FileErrors, AccessIsTheOneAskedForWhateverTheDescriptorAllows) {
  OpenData(FileAccess::Write);
  std::string bytes;
  EXPECT_EQ(ErrorOf([&] { ReadRecord(DataFile, 1, bytes); }), 75);
  EXPECT_EQ(ErrorOf([] { WriteRecord(DataFile, 1, "w"); }), 0);
  // Without this the next open of the same number would be refused with 55.
  CloseRecordFile(DataFile);
  OpenData(FileAccess::Read);
  EXPECT_EQ(ErrorOf([] { WriteRecord(DataFile, 1, "w"); }), 75);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(DataFile, 1, bytes); }), 0);
}

TEST_F(FileErrors, RecordNumbersOutOfRange) {
  OpenData(FileAccess::ReadWrite);
  std::string bytes;
  // The last record that ends below 2^32, and the first that does not.
  constexpr std::int32_t LastRecord = 85899345;
  struct Case {
    std::int32_t Record;
    int Read;
    int Lock;
  };
  // Record n ends at n * 50: 85899345 gives 4294967250, still below 4294967296, and the next gives
  // 4294967300. Numbers below 1 answer 63 to a read but 5 to a lock, while those too large answer
  // 63 to both.
  const Case cases[] = {
      {0, 63, 5}, {-1, 63, 5}, {LastRecord, 0, 0}, {LastRecord + 1, 63, 63}, {2147483647, 63, 63},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Record);
    EXPECT_EQ(ErrorOf([&] { ReadRecord(DataFile, test.Record, bytes); }), test.Read);
    EXPECT_EQ(ErrorOf([&] { LockRecord(DataFile, test.Record); }), test.Lock);
    // Has to follow the lock: for LastRecord it releases what was just taken, and without a held
    // lock it would be refused.
    EXPECT_EQ(ErrorOf([&] { UnlockRecord(DataFile, test.Record); }), test.Lock);
  }
  EXPECT_EQ(ErrorOf([] { WriteRecord(DataFile, 0, "x"); }), 63);
}

TEST_F(FileErrors, AfterCloseTheNumberIsNotOpen) {
  OpenData(FileAccess::ReadWrite);
  LockRecord(DataFile, 1);
  CloseRecordFile(DataFile);
  // A second close of the same number must be harmless; it stands outside ErrorOf, so an error
  // raised here would fail the test.
  CloseRecordFile(DataFile);
  std::string bytes;
  EXPECT_EQ(ErrorOf([&] { ReadRecord(DataFile, 1, bytes); }), 52);
  EXPECT_EQ(ErrorOf([] { WriteRecord(DataFile, 1, "x"); }), 52);
  EXPECT_EQ(ErrorOf([] { LockRecord(DataFile, 1); }), 52);
  EXPECT_EQ(ErrorOf([] { UnlockRecord(DataFile, 1); }), 52);
}

TEST_F(FileErrors, RecordsLieAtTheirPlaceAndAreCutOrFilledToTheirLength) {
  OpenData(FileAccess::ReadWrite);
  // Record 3 starts at (3 - 1) * 50 = 100, so this first write already brings the file to 150
  // bytes.
  WriteRecord(DataFile, 3, "third");
  WriteRecord(DataFile, 1, std::string(60, 'a'));
  const std::string bytes = FileBytes(data);
  ASSERT_EQ(bytes.size(), 150u);
  EXPECT_EQ(bytes.substr(0, 50), std::string(50, 'a'));
  EXPECT_EQ(bytes.substr(100), "third" + std::string(45, ' '));
  // Ends the file inside record 3: bytes 100 to 119 remain, "third" and 15 spaces. The read fills
  // the other 30 with zero bytes, whereas a write pads with spaces.
  PutFileBytes(data, bytes.substr(0, 120));
  std::string cut;
  ReadRecord(DataFile, 3, cut);
  EXPECT_EQ(cut, "third" + std::string(15, ' ') + std::string(30, '\0'));
}

}  // namespace
