// What an open is taken for once it is looked at: a plain file is kept; a
// second name or a folder is refused as not plain; a file whose name went
// since its open was removed, as when the folder is emptied meanwhile.

#include "platform/files/plain_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

TEST(PlainFile, AnOpenIsKeptOnlyWhileItIsAPlainFile) {
  enum class After { Nothing, SecondName, Removal };
  const struct {
    const char* What;
    bool Folder;
    After Then;
    bool Kept;
    bool NotPlain;
    int Error;  // errno when neither kept nor not plain
  } cases[] = {
      {"a plain file", false, After::Nothing, true, false, 0},
      {"a file given a second name", false, After::SecondName, false, true, 0},
      {"a file removed since its open", false, After::Removal, false, false, ENOENT},
      {"a folder", true, After::Nothing, false, true, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    TempFolder folder;
    const std::string path = folder.PathOf(test.Folder ? "FOLDER" : "DATA.DAT");
    if (test.Folder) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      PutFileBytes(path, "x");
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    if (test.Then == After::SecondName) {
      ASSERT_EQ(link(path.c_str(), (path + "2").c_str()), 0);
    }
    if (test.Then == After::Removal) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }

    bool notPlain = !test.NotPlain;
    errno = 0;
    const int kept = KeepIfPlain(descriptor, notPlain);
    const int error = errno;
    EXPECT_EQ(kept, test.Kept ? descriptor : -1);
    EXPECT_EQ(notPlain, test.NotPlain);
    if (!test.Kept && !test.NotPlain) {
      EXPECT_EQ(error, test.Error);
    }
    if (test.Kept) {
      close(kept);
    } else {
      EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "the refused open is closed";
    }
  }
}

}  // namespace
