// Real copies in terminals on file systems this machine can mount itself:
// ext4 and btrfs (a subvolume) on loop files, an overlay, and a FUSE mirror
// of a folder (bindfs) that keeps no locks of its own. On each, row 2, what
// the other copy is let do, and what sharelock-locks says, are the truth:
// where two paths lead to one file without sharing locks, it says so.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "tests/e2e/sharelock_copy.h"
#include "tests/locks/lister_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

std::string Shell(const std::string& script, int& status) {
  const ProgramRun run = RunProgram({"/bin/sh", "-c", script});
  status = run.ExitStatus;
  return run.Out + run.Err;
}

// Everything mounted under one folder, for the whole suite: ext4 holds the
// overlay's folders and bindfs's source, so that what lies beside the
// mounts is a known file system too.
class LocalMounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) {
      SkipReason = "mounting loop files, an overlay and FUSE needs root";
      return;
    }
    for (const char* tool : {"mkfs.btrfs", "mkfs.ext4", "bindfs", "losetup"}) {
      int status = 0;
      Shell(std::string("command -v ") + tool, status);
      if (status != 0) {
        SkipReason = std::string(tool) + " is not installed (scripts/install-deps test)";
        return;
      }
    }
    Top = Made.emplace().Path();
    int status = 0;
    const std::string output =
        Shell("set -e; cd " + Top +
                  "; truncate -s 160M btrfs.img; truncate -s 32M ext4.img\n"
                  "mkfs.btrfs -q btrfs.img >/dev/null; mkfs.ext4 -q ext4.img\n"
                  "mkdir btrfs ext4 overlay bindfs\n"
                  "mount -o loop ext4.img ext4; mount -o loop btrfs.img btrfs\n"
                  "btrfs subvolume create btrfs/sub >/dev/null\n"
                  "mkdir ext4/plain ext4/lower ext4/upper ext4/work ext4/source\n"
                  "mount -t overlay overlay -o lowerdir=$PWD/ext4/lower,upperdir=$PWD/ext4/upper,"
                  "workdir=$PWD/ext4/work overlay\n"
                  "bindfs ext4/source bindfs\n",
              status);
    if (status != 0) SkipReason = "cannot mount them here: " + output;
  }

  static void TearDownTestSuite() {
    if (Top.empty()) return;
    int status = 0;
    Shell("cd " + Top +
              "; for m in bindfs overlay btrfs ext4; do umount $m 2>/dev/null || umount -l $m; "
              "done; true",
          status);
    Made.reset();
  }

  void SetUp() override {
    if (!SkipReason.empty()) GTEST_SKIP() << SkipReason;
  }

  static std::optional<TempFolder> Made;
  static std::string Top;
  static std::string SkipReason;
};

std::optional<TempFolder> LocalMounts::Made;
std::string LocalMounts::Top;
std::string LocalMounts::SkipReason;

struct MountCase {
  const char* Name;
  const char* FolderOfA;  // under the suite's folder; A holds record 2 there
  const char* FolderOfB;  // where B opens the same file
  bool Installed;         // row 2 of A, with no file open and with the file open
  bool KeptApart;         // B's lock of record 2 is refused
  const char* LocksLine;  // how sharelock-locks's line for the locks starts
  const char* Note;       // a note it must show, or ""
  bool ListsTheRecord;    // sharelock-locks names A's lock
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.Name; }

std::string RowTwo(bool installed, const char* tag) {
  return std::string(installed ? "SHARE is Installed  Copy=" : "SHARE is  NOT Installed  Copy=") +
         tag;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class OnEachMount : public LocalMounts, public ::testing::WithParamInterface<MountCase> {};

TEST_P(OnEachMount, CopiesAndTheLocksViewTellTheTruth) {
  const MountCase& c = GetParam();
  const std::string folderOfA = Top + "/" + c.FolderOfA;
  const std::string folderOfB = Top + "/" + c.FolderOfB;
  const std::string file = folderOfA + "/DATA.DAT";
  PutFileBytes(file, std::string(150, '.'));

  SharelockCopy a{"A", folderOfA};
  SharelockCopy b{"B", folderOfB};
  ASSERT_TRUE(a.Started());
  ASSERT_TRUE(b.Started());
  EXPECT_EQ(Trimmed(a.Terminal.Row(2)), RowTwo(c.Installed, "A")) << "with no file open";
  ASSERT_TRUE(a.Opens("data.dat", "e", "s"));
  EXPECT_EQ(Trimmed(a.Terminal.Row(2)), RowTwo(c.Installed, "A")) << "with the file open";
  ASSERT_TRUE(a.Locks(2));
  ASSERT_TRUE(b.Opens("data.dat", "e", "s"));
  b.StartLock("2");
  if (c.KeptApart) {
    EXPECT_EQ(b.Error(), 70);
  } else {
    EXPECT_TRUE(b.ShowsStatus(3, "Locked Record Number:  2")) << b.Terminal.Screen();
    EXPECT_TRUE(Trimmed(b.Terminal.Row(13)).empty()) << "no error box";
  }

  const ProgramRun text = ListedText(file);
  EXPECT_EQ(text.ExitStatus, 0) << text.Err;
  EXPECT_NE(text.Out.find(std::string("\nLocks   ") + c.LocksLine), std::string::npos) << text.Out;
  if (*c.Note != '\0') {
    EXPECT_NE(text.Out.find(std::string("\nNote    ") + c.Note), std::string::npos) << text.Out;
  }
  const nlohmann::json listing = ListedJson(file);
  EXPECT_EQ(listing["shareInstalled"], c.Installed);
  EXPECT_EQ(listing["locks"]["reach"], c.Installed ? "every-machine" : "this-machine");
  if (c.ListsTheRecord) {
    const auto records = RecordsFrom(listing, 2);
    ASSERT_EQ(records.size(), 1u) << listing.dump();
    EXPECT_EQ(HolderPids(records[0]["holder"]), std::vector<long>{a.Terminal.Pid()});
  }
}

const MountCase MountCases[] = {
    {"Ext4", "ext4/plain", "ext4/plain", true, true,
     "locks reach every machine that shares the file: a disk of this machine", "", true},
    // A subvolume's files carry an anonymous device number of their own,
    // not the superblock's that the lock table shows.
    {"BtrfsSubvolume", "btrfs/sub", "btrfs/sub", true, true,
     "locks reach every machine that shares the file: a disk of this machine", "", true},
    {"Overlay", "overlay", "overlay", false, true, "locks stay on this machine: overlay",
     "The overlay's upper folder ", true},
    {"OverlayAndItsUpperFolder", "ext4/upper", "overlay", true, false,
     "locks reach every machine that shares the file", "The overlay at ", true},
    {"Bindfs", "bindfs", "bindfs", false, true,
     "locks stay on this machine: FUSE showing a folder of this machine", "The folder ", true},
    {"BindfsAndItsSource", "ext4/source", "bindfs", true, false,
     "locks reach every machine that shares the file", "The FUSE mount at ", true},
};

INSTANTIATE_TEST_SUITE_P(Mounts, OnEachMount, ::testing::ValuesIn(MountCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
