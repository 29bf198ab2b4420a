// The listing of a file that copies (peer processes) hold modes and locks
// on: each mode, each record, the right process; gone with the copy.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files/reserved_bytes.h"
#include "tests/locks/lister_run.h"
#include "tests/locks/other_files_locks.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/one_processor.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

using nlohmann::json;

// Gives each test its own data file. Copies are locals of the test bodies, so they are destroyed
// before `folder` is. A new member that uses the folder has to be declared after it, as `path` is,
// since members are initialized in that order.
class Listing : public ::testing::Test {
 protected:
  // 150 bytes are exactly three records of 50: records 1 to 3 lie inside the file, and a higher
  // number locks bytes past its end.
  void SetUp() override { PutFileBytes(path, std::string(150, '.')); }

  TempFolder folder;
  std::string path = folder.PathOf("DATA.DAT");
};

TEST_F(Listing, AFileWithNoLocks) {
  const json listing = ListedJson(path);
  // A failed run gives a null document, and looking up a key in a const null document throws.
  // Stopping here shows the real cause.
  ASSERT_FALSE(listing.is_null());
  EXPECT_EQ(listing["size"], 150);
  EXPECT_EQ(listing["records"], 3);
  EXPECT_EQ(listing["bytesOver"], 0);
  EXPECT_TRUE(listing["shareInstalled"]);
  EXPECT_EQ(listing["locks"]["reach"], "every-machine");
  EXPECT_FALSE(listing["locks"]["reason"].get<std::string>().empty());
  EXPECT_TRUE(listing["modes"].empty());
  EXPECT_TRUE(listing["lockedRecords"].empty());
  EXPECT_TRUE(listing["foreign"].empty());
  EXPECT_TRUE(listing["cutAt"].is_null());

  const ProgramRun text = ListedText(path);
  EXPECT_EQ(text.ExitStatus, 0);
  EXPECT_NE(text.Out.find("150 bytes, 3 records"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("SHARE is Installed"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("\nLocks   locks reach every machine that shares the file: "),
            std::string::npos)
      << text.Out;
  EXPECT_NE(text.Out.find("Open modes: none held"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("Locked records: none"), std::string::npos) << text.Out;
}

TEST_F(Listing, EachOfTheTwelveModesByItsLetters) {
  // Each mode gets a new copy. The single mode expected below also proves that the mode of the
  // pass before went away with its copy.
  for (const OpenMode mode : AllOpenModes()) {
    const std::string letters = ModeLetters(mode);
    SCOPED_TRACE(letters);
    ChildCopy copy;
    ASSERT_EQ(copy.Open(path, mode.Access, mode.Deny), 0);
    const json listing = ListedJson(path);
    ASSERT_EQ(listing["modes"].size(), 1u) << listing.dump();
    const json& held = listing["modes"][0];
    // The first letter is the access and the second the lock: read-write access that denies
    // writing is "EW", listed as access "E" and lock "W".
    EXPECT_EQ(held["access"], letters.substr(0, 1));
    EXPECT_EQ(held["lock"], letters.substr(1, 1));
    EXPECT_EQ(held["opens"], 1);
    ASSERT_EQ(held["holders"].size(), 1u);
    EXPECT_EQ(held["holders"][0]["machine"], "this");
    EXPECT_EQ(HolderPids(held["holders"][0]), std::vector<long>{copy.Pid()});
  }
}

TEST_F(Listing, ModesAndRecordsOfSeveralCopiesWithTheirProcesses) {
  ChildCopy a;
  ChildCopy b;
  ChildCopy c;
  ASSERT_EQ(a.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(b.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  // A refused open must leave nothing held: c goes on to open in another mode, and only that one
  // may be listed for it.
  ASSERT_EQ(c.Open(path, FileAccess::Read, FileDeny::Write), 70);  // a and b write
  ASSERT_EQ(c.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(a.Lock(2), 0);
  ASSERT_EQ(b.Lock(3), 0);
  // Record 7 covers bytes 300 to 349 of a 150-byte file. Byte-range locks need no bytes beneath
  // them, so the lister must not stop at the file's size.
  ASSERT_EQ(c.Lock(7), 0);  // past the end of the file

  const json listing = ListedJson(path);
  const auto shared = ModesWith(listing, "E", "S");
  ASSERT_EQ(shared.size(), 1u) << listing.dump();
  EXPECT_EQ(shared[0]["opens"], 2);
  // The two opens may be listed under one holder or under several, so the PIDs of all holders are
  // gathered before comparing.
  std::vector<long> pids;
  for (const auto& holder : shared[0]["holders"]) {
    for (const long pid : HolderPids(holder)) pids.push_back(pid);
  }
  // Lower PID first is the order required of the listing. Which copy has it is not settled by the
  // order of starting, as PIDs can wrap around, hence min and max.
  EXPECT_EQ(pids, (std::vector<long>{std::min(a.Pid(), b.Pid()), std::max(a.Pid(), b.Pid())}));
  const auto reading = ModesWith(listing, "R", "S");
  ASSERT_EQ(reading.size(), 1u);
  EXPECT_EQ(HolderPids(reading[0]["holders"][0]), std::vector<long>{c.Pid()});

  // Checks that a record has one entry, covering it alone and held by one process. Record 2 must
  // start at (2 - 1) * 50 = 50 and end at 2 * 50 - 1 = 99, as `end` is the last byte locked. A
  // failed ASSERT leaves only the lambda, so the other records are still checked.
  const auto expectRecord = [&](int record, pid_t holder) {
    SCOPED_TRACE(record);
    const auto entries = RecordsFrom(listing, record);
    ASSERT_EQ(entries.size(), 1u) << listing.dump();
    EXPECT_EQ(entries[0]["last"], record);
    EXPECT_EQ(entries[0]["start"], (record - 1) * 50);
    EXPECT_EQ(entries[0]["end"], record * 50 - 1);
    EXPECT_EQ(entries[0]["lock"], "exclusive");
    EXPECT_EQ(HolderPids(entries[0]["holder"]), std::vector<long>{holder});
  };
  expectRecord(2, a.Pid());
  expectRecord(3, b.Pid());
  expectRecord(7, c.Pid());
  EXPECT_EQ(listing["lockedRecords"].size(), 3u);
  // Modes are themselves held as locks on reserved bytes of the same file. None of those may be
  // left over as a foreign range once the modes have been listed.
  EXPECT_TRUE(listing["foreign"].empty()) << listing.dump();

  const ProgramRun text = ListedText(path);
  EXPECT_NE(text.Out.find("Access=E Lock=S   2 opens"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("record 2        bytes 50-99"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("PID " + std::to_string(a.Pid())), std::string::npos) << text.Out;
}

// Each read of /proc/locks walks the table again from its start; a line
// at the seam of two reads may show twice or not at all when the table
// changes between them. The other files' locks grow one by one so that the
// seams pass over the copy's lines.
TEST_F(Listing, EachEntryOnceWhileTheKernelsTableChangesElsewhere) {
  // On one processor, the copy's locks and the others' go into one list of
  // the kernel's table, the newest first.
  OneProcessor processor;
  // The pin has to be in place before the copy starts, since a child process inherits the
  // processors its parent may run on. Without it the locks could be spread over several lists, and
  // the new ones would not push the copy's lines along.
  ASSERT_TRUE(processor.Pinned());
  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(copy.Lock(2), 0);
  OtherFilesLocks others(folder.Path());
  // Ended before the first listing, because a program started under the pin would inherit it.
  processor.End();

  for (int more = 0; more < 100; ++more) {
    SCOPED_TRACE(more);
    ASSERT_TRUE(others.TakeOneMore());
    const json listing = ListedJson(path);
    // A size of exactly one catches both failures: a line lost at a seam gives no entry, and a
    // line read twice could give a second one or name the holder twice.
    ASSERT_EQ(listing["modes"].size(), 1u) << listing.dump();
    EXPECT_EQ(HolderPids(listing["modes"][0]["holders"][0]), std::vector<long>{copy.Pid()});
    ASSERT_EQ(listing["lockedRecords"].size(), 1u) << listing.dump();
    EXPECT_EQ(HolderPids(listing["lockedRecords"][0]["holder"]), std::vector<long>{copy.Pid()});
  }
}

// A thousand other files locked on the machine, and a lock coming and going
// all the time: the listing of the file is what it is without them.
TEST_F(Listing, OtherLocksOnTheMachineChangeNothingInIt) {
  ChildCopy writer;
  ChildCopy reader;
  ASSERT_EQ(writer.Open(path, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(reader.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(writer.Lock(1), 0);
  ASSERT_EQ(reader.Lock(3), 0);
  // The reference for every later listing. Its two modes are checked first, so that the comparison
  // cannot pass between two listings that both lack an entry.
  const json alone = ListedJson(path);
  ASSERT_EQ(alone["modes"].size(), 2u) << alone.dump();

  OtherFilesLocks others(folder.Path());
  for (int more = 0; more < 1000; ++more) ASSERT_TRUE(others.TakeOneMore());
  for (int again = 0; again < 20; ++again) {
    SCOPED_TRACE(again);
    // Compares whole documents, arrays included, so the order of entries and holders has to stay
    // the same as well as their content.
    EXPECT_EQ(ListedJson(path), alone);
  }
}

// A search may end once the opens found hold every lock that a lock test
// sees, but a lock test through the lister's open cannot tell one shared
// lock from two equal ones: a second holder of the same mode, in a process
// with many descriptors (searched last), is still found.
TEST_F(Listing, AnEqualModeHeldWhereTheSearchComesLastIsFound) {
  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::Read, FileDeny::None), 0);
  // The function runs in the child, and its result is what Took() reports. The descriptors are
  // left open on purpose: closing the last one for an open file would drop its lock.
  HoldingChild crowded([&](int) {
    // open() gives out the lowest free number, so after 300 files left open the data file's
    // descriptor is at least 300, behind all of these.
    for (int more = 0; more < 300; ++more) {
      if (open("/dev/null", O_RDONLY) < 0) return false;
    }
    const int file = open(path.c_str(), O_RDONLY);
    // A shared lock on this one byte is all that the lister needs to see a mode with access "R"
    // and lock "S", so this process counts as a second open beside the copy's.
    return Take(file, F_OFD_SETLK, F_RDLCK, static_cast<off_t>(HasReadMarker), 1);
  });
  ASSERT_TRUE(crowded.Took());
  const json listing = ListedJson(path);
  // Released only after the listing, which must be taken while both locks are held.
  EXPECT_EQ(crowded.Release(), 0);
  const auto modes = ModesWith(listing, "R", "S");
  ASSERT_EQ(modes.size(), 1u) << listing.dump();
  // Each process opened the file for itself, so the equal locks belong to two open files and must
  // count as two, not be merged into one.
  EXPECT_EQ(modes[0]["opens"], 2) << listing.dump();
  std::vector<long> pids;
  for (const auto& holder : modes[0]["holders"]) {
    for (const long pid : HolderPids(holder)) pids.push_back(pid);
  }
  // Both lists are sorted because this test is about who is found, not in which order.
  std::sort(pids.begin(), pids.end());
  std::vector<long> expected{copy.Pid(), crowded.Pid()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pids, expected) << listing.dump();
}

TEST_F(Listing, AClosedOrKilledCopysEntriesAreGone) {
  ChildCopy closing;
  ChildCopy killed;
  ChildCopy crashing;
  ASSERT_EQ(closing.Open(path, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(killed.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(crashing.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(closing.Lock(1), 0);
  ASSERT_EQ(killed.Lock(2), 0);
  ASSERT_EQ(crashing.Lock(3), 0);
  // Shows that all three locks were listed to begin with, so their absence later means something.
  ASSERT_EQ(ListedJson(path)["lockedRecords"].size(), 3u);

  closing.Close();
  json listing = ListedJson(path);
  EXPECT_TRUE(ModesWith(listing, "E", "W").empty()) << listing.dump();
  EXPECT_TRUE(RecordsFrom(listing, 1).empty());
  // Only the closed copy's record is gone; records 2 and 3 are still held by the other two.
  EXPECT_EQ(listing["lockedRecords"].size(), 2u);

  // Neither process gets to unlock anything: the kernel drops the locks when it closes a dead
  // process's files. The listing that follows relies on both calls returning only once the process
  // has ended.
  killed.Kill();
  crashing.Crash();
  listing = ListedJson(path);
  EXPECT_TRUE(listing["modes"].empty()) << listing.dump();
  EXPECT_TRUE(listing["lockedRecords"].empty()) << listing.dump();
}

// Another program's locks, taken with fcntl.
TEST_F(Listing, AnotherProgramsLocksOnAFileOfOddLengthAreForeignRanges) {
  // 123 bytes are two whole records, 2 * 50 = 100, and 23 bytes over.
  PutFileBytes(path, std::string(123, 'x'));
  HoldingChild holder([&](int) {
    const int file = open(path.c_str(), O_RDWR);
    // Length 7 from byte 3 ends at byte 9, and length 50 from byte 60 ends at byte 109, past the
    // seam at 100. The third lock is exclusive where a mode's lock is shared, so it must not pass
    // for a mode. Length 0 in the last means without end. The && stops at the first lock refused,
    // which Took() then reports.
    return Take(file, F_SETLK, F_WRLCK, 3, 7) &&        // within record 1
           Take(file, F_OFD_SETLK, F_RDLCK, 60, 50) &&  // across records 2 and 3
           Take(file, F_OFD_SETLK, F_WRLCK, static_cast<off_t>(HasReadMarker), 1) &&
           Take(file, F_OFD_SETLK, F_RDLCK, static_cast<off_t>(GateByte) + 100, 0);
  });
  ASSERT_TRUE(holder.Took());
  const json listing = ListedJson(path);
  EXPECT_EQ(holder.Release(), 0);

  EXPECT_EQ(listing["records"], 2);
  EXPECT_EQ(listing["bytesOver"], 23);
  EXPECT_TRUE(listing["modes"].empty()) << listing.dump();
  // Neither low range fits whole records: bytes 3 to 9 are part of record 1, and bytes 60 to 109
  // take a part each of records 2 and 3. Rounding them to records would claim locks that no one
  // holds.
  EXPECT_TRUE(listing["lockedRecords"].empty()) << listing.dump();
  const json& foreign = listing["foreign"];
  ASSERT_EQ(foreign.size(), 4u) << listing.dump();
  // `at` is the position in the list, so the order is checked too. `end` is a json value so that
  // null can be passed for a lock that has no last byte.
  const auto expectForeign = [&](std::size_t at, std::uint64_t start, json end, const char* lock,
                                 const char* kind) {
    SCOPED_TRACE(start);
    EXPECT_EQ(foreign[at]["start"], start);
    EXPECT_EQ(foreign[at]["end"], end);
    EXPECT_EQ(foreign[at]["lock"], lock);
    EXPECT_EQ(foreign[at]["kind"], kind);
    EXPECT_EQ(HolderPids(foreign[at]["holder"]), std::vector<long>{holder.Pid()});
  };
  expectForeign(0, 3, 9, "exclusive", "POSIX");
  expectForeign(1, 60, 109, "shared", "OFDLCK");
  expectForeign(2, HasReadMarker, HasReadMarker, "exclusive", "OFDLCK");
  expectForeign(3, GateByte + 100, nullptr, "shared", "OFDLCK");  // to the end of any file

  EXPECT_TRUE(ListedJson(path)["foreign"].empty());
}

TEST(ListerExit, StatusesAndMessages) {
  TempFolder folder;
  const std::string file = folder.PathOf("data.dat");
  PutFileBytes(file, "");
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The lister has to
  // refuse it without waiting, or this test would hang.
  const std::string fifo = folder.PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // One command line and its outcome. Message is a part of the text expected on standard error;
  // with nullptr, standard error must be empty.
  struct Case {
    std::vector<std::string> Arguments;
    int Status;
    const char* Message;  // on standard error, or nullptr for none
  };
  // A file that cannot be listed exits with 2, a wrong command line with 64. Options may follow
  // FILE, and joined letters are taken from the left: "-hx" gives the help before x is looked at,
  // while "-xh" fails at x. After "--" the word "--json" is a file name, hence "No such file".
  // Control characters in a quoted argument must come back escaped, so that a message cannot drive
  // the terminal.
  const Case cases[] = {
      {{file}, 0, nullptr},
      {{"--json", file}, 0, nullptr},
      {{"--help"}, 0, nullptr},
      {{"-V"}, 0, nullptr},
      {{folder.PathOf("missing.dat")}, 2, "No such file or directory"},
      {{folder.Path()}, 2, "Is a directory"},
      {{fifo}, 2, "Not a regular file"},
      {{"/dev/null"}, 2, "Not a regular file"},
      {{}, 64, "missing FILE"},
      {{file, file}, 64, "one FILE only"},
      {{"--bogus", file}, 64, "unknown option '--bogus'"},
      {{"-x", file}, 64, "unknown option '-x'"},
      {{file, "-hx"}, 0, nullptr},
      {{file, "-xh"}, 64, "unknown option '-x'"},
      {{"--json=yes", file}, 64, "option '--json' takes no value"},
      {{"--\x1b[2J", file}, 64, "unknown option '--\\x1b[2J'"},
      {{file, "--json", "--watch=no"}, 64, "option '--watch' takes no value"},
      {{file, "--json"}, 0, nullptr},
      {{file, "a\x1b[2J"}, 64, "one FILE only, not also 'a\\x1b[2J'"},
      {{"--", "--json"}, 2, "No such file or directory"},
      {{"-J", file}, 0, nullptr},
      {{"-r", "-n", "-l", file}, 0, nullptr},
      {{"--raw", "--noheadings", "--local", file}, 0, nullptr},
      {{"-p", "1", file}, 0, nullptr},
      {{"--pid=1", "-J", file}, 0, nullptr},
      {{"-p", "0", file}, 64, "'--pid' takes a process number, not '0'"},
      {{"-p", "12x", file}, 64, "'--pid' takes a process number, not '12x'"},
      {{"-p", "-5", file}, 64, "'--pid' takes a process number, not '-5'"},
      {{file, "-p"}, 64, "-p"},
      {{"-J", "-r", file}, 64, "--json and --raw"},
  };
  for (const auto& test : cases) {
    std::vector<std::string> command{ListerBinary()};
    command.insert(command.end(), test.Arguments.begin(), test.Arguments.end());
    // The case without arguments has no command[1] to show.
    SCOPED_TRACE(command.size() > 1 ? command[1] : "(none)");
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.ExitStatus, test.Status);
    if (test.Message == nullptr) {
      EXPECT_EQ(run.Err, "");
    } else {
      EXPECT_NE(run.Err.find(std::string("sharelock-locks: ")), std::string::npos) << run.Err;
      EXPECT_NE(run.Err.find(test.Message), std::string::npos) << run.Err;
    }
  }
  // The leading line breaks tie a text to the start of a line: "\n  2 " matches the entry for exit
  // status 2, not a 2 somewhere in a sentence.
  const ProgramRun help = RunProgram({ListerBinary(), "-h"});
  for (const char* line :
       {"Usage: sharelock-locks ", "\n  2 ", "\n  64 ", "-J, --json", "-r, --raw",
        "-n, --noheadings", "-p, --pid PID", "\nFor more details see sharelock-locks(1).\n"}) {
    EXPECT_NE(help.Out.find(line), std::string::npos) << line;
  }
}

// Root may read every file; as root, the lister runs as nobody.
TEST(ListerExit, AFileThisUserMayNotReadIsRefused) {
  TempFolder folder;
  // Another user must be able to pass through the folder; otherwise the refusal would come from
  // the folder and not from the file's own mode.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string file = folder.PathOf("secret.dat");
  PutFileBytes(file, "x");
  // Write permission for the owner only: neither the owner nor anyone else but root may read the
  // file.
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  const ProgramRun run = RunProgram(AsOrdinaryUser({ListerBinary(), file}));
  // If the program could not even be started, its exit status says nothing about how the lister
  // treats the file.
  if (CouldNotStart(run)) GTEST_SKIP() << "nobody may not run the lister where it was built";
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_NE(run.Err.find("Permission denied"), std::string::npos) << run.Err;
}

// Writes to /dev/full fail as on a full disk. Buffered output may meet that error only when it is
// flushed, so the lister has to check after the flush to exit with 1 and not 0.
TEST(ListerExit, OutputThatCannotBeWrittenIsAnError) {
  TempFolder folder;
  const std::string file = folder.PathOf("data.dat");
  PutFileBytes(file, "");
  for (const char* option : {"--json", "--help"}) {
    const std::string command =
        ListerBinary() + " " + option + " " + file + " >/dev/full 2>/dev/null";
    // system() returns a wait status, from which the exit status must be taken first.
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1) << option;
  }
}

TEST(ListerText, AFileNameWithControlCharactersIsShownSafely) {
  TempFolder folder;
  const std::string file = folder.PathOf("bad\x1b[2J\x07name.dat");
  PutFileBytes(file, "");
  for (const auto& run : {ListedText(file), RunProgram({ListerBinary(), "--json", file})}) {
    EXPECT_EQ(run.ExitStatus, 0);
    for (const char c : run.Out) {
      // Line breaks are the only control characters allowed. The cast matters where char is
      // signed: a byte from 0x80 up would be negative, count as less than 32 and fail wrongly.
      EXPECT_FALSE(static_cast<unsigned char>(c) < 32 && c != '\n') << static_cast<int>(c);
    }
  }
  EXPECT_NE(ListedText(file).Out.find("bad\\x1b[2J\\x07name.dat"), std::string::npos);
  // JSON escapes are undone by the parser, so the exact name comes back here, whereas the text
  // listing keeps its visible backslashes.
  EXPECT_EQ(ListedJson(file)["file"], folder.PathOf("bad\x1b[2J\x07name.dat"));
}

// FILE as sharelock finds a typed name: the spelling first, else the one
// entry of each folder that differs only in case; several are refused.
TEST(ListerName, FoundRegardlessOfCaseWhereOneMatches) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.PathOf("Sub").c_str(), 0700), 0);
  PutFileBytes(folder.PathOf("Sub/ls.dat"), std::string(50, '.'));
  // These two differ only in case, so the test needs a file system that tells case apart.
  PutFileBytes(folder.PathOf("Two.dat"), "");
  PutFileBytes(folder.PathOf("TWO.DAT"), "");
  struct Case {
    std::string Given;
    int Status;
    std::string Listed;  // the file as listed, or what standard error says
  };
  // "SUB/LS.DAT" needs a match in another case at both levels. "TWO.DAT" and "Two.dat" are exact
  // spellings, so neither is ambiguous although the other exists. "two.dat" matches neither
  // exactly and is refused with both names, capitals first.
  const Case cases[] = {
      {folder.PathOf("SUB/LS.DAT"), 0, folder.PathOf("Sub/ls.dat")},
      {folder.PathOf("sub/Ls.Dat"), 0, folder.PathOf("Sub/ls.dat")},
      {folder.PathOf("TWO.DAT"), 0, folder.PathOf("TWO.DAT")},
      {folder.PathOf("Two.dat"), 0, folder.PathOf("Two.dat")},
      {folder.PathOf("two.dat"), 2,
       "several files have this name in another case: '" + folder.PathOf("TWO.DAT") + "' '" +
           folder.PathOf("Two.dat") + "'"},
      {folder.PathOf("SUB/none.dat"), 2, "No such file or directory"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Given);
    const ProgramRun run = RunProgram({ListerBinary(), "--json", test.Given});
    // An ASSERT here keeps the parser below from being given the output of a failed run.
    ASSERT_EQ(run.ExitStatus, test.Status) << run.Err;
    if (test.Status == 0) {
      EXPECT_EQ(nlohmann::json::parse(run.Out)["file"], test.Listed);
    } else {
      EXPECT_NE(run.Err.find(test.Listed), std::string::npos) << run.Err;
    }
  }
}

TEST_F(Listing, RawLinesOneForEachHolderOfEachEntry) {
  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(copy.Lock(2), 0);
  const std::string pid = std::to_string(copy.Pid());
  const ProgramRun run = RunProgram({ListerBinary(), "--raw", path});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<std::string> lines;
  // Takes only what ends in a line break, so a last line without one would be missing from the
  // count below.
  for (std::size_t start = 0, end; (end = run.Out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(run.Out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u) << run.Out;
  EXPECT_EQ(lines[0], "ENTRY WHAT START END LOCK MACHINE PID USER COMMAND");
  // find() returning 0 means that the line begins with this text; user and command follow and vary
  // by machine. A mode has no byte range of its own to show, so dashes fill START and END.
  EXPECT_EQ(lines[1].find("mode E/W - - shared this " + pid + " "), 0u) << lines[1];
  EXPECT_EQ(lines[2].find("record 2 50 99 exclusive this " + pid + " "), 0u) << lines[2];
  for (const auto& line : lines) {
    // Nine columns make eight blanks in every line, heading included, so a script can split on
    // blanks.
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 8) << line;  // blanks in a field escaped
  }

  const ProgramRun bare = RunProgram({ListerBinary(), "-rn", path});
  // Without headings the output is the same less its first line; the 1 skips that line's break.
  EXPECT_EQ(bare.Out, run.Out.substr(lines[0].size() + 1));
  const ProgramRun text = RunProgram({ListerBinary(), "-n", path});
  EXPECT_EQ(text.Out.find("Open modes\n"), 0u) << text.Out;
}

// -p: what one process holds, and nothing of the others'.
TEST_F(Listing, OneProcesssHoldings) {
  ChildCopy a;
  ChildCopy b;
  ASSERT_EQ(a.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(b.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(a.Lock(1), 0);
  ASSERT_EQ(b.Lock(2), 0);
  // Asks for b alone while a holds a mode and a record of its own on the same file.
  const ProgramRun run =
      RunProgram({ListerBinary(), "--json", "-p", std::to_string(b.Pid()), path});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const json listing = json::parse(run.Out);
  EXPECT_EQ(listing["pid"], b.Pid());
  ASSERT_EQ(listing["modes"].size(), 1u) << listing.dump();
  EXPECT_EQ(listing["modes"][0]["access"], "R");
  ASSERT_EQ(listing["lockedRecords"].size(), 1u) << listing.dump();
  EXPECT_EQ(HolderPids(listing["lockedRecords"][0]["holder"]), std::vector<long>{b.Pid()});
  // The listing without -p still has record 1, so a's lock was there to be left out.
  EXPECT_NE(ListedText(path).Out.find("record 1 "), std::string::npos);
  const ProgramRun text = RunProgram({ListerBinary(), "-p", std::to_string(b.Pid()), path});
  EXPECT_NE(text.Out.find("Only    what PID " + std::to_string(b.Pid()) + " holds"),
            std::string::npos)
      << text.Out;
}

}  // namespace
