// A soak's history written as JSON lines and read back, what it refuses to
// read, and the bytes of a write traced back to it.

#include "check/soak/soak_history.h"

#include <gtest/gtest.h>

#include "check/soak/flat_json.h"
#include "check/soak/soak_record.h"
#include "check/soak/soak_summary.h"
#include "platform/files/data_file.h"

using namespace sharelock::check;
using namespace sharelock::peer;
using namespace sharelock::files;

namespace {

// Builds one history with awkward values in it, sends it through HistoryLines and
// ReadHistoryLines, and compares the fields. The same sample serves the test of OpLine, which
// changes its second operation, so the order of Ops matters: open, unanswered write, torn read,
// good read. The other tests feed broken lines to the reader, trace record bytes back to the write
// that made them, and try the flat JSON parser by itself.
SoakHistory Sample() {
  SoakHistory history;
  // The literal is split because a hex escape takes every hex digit that follows: "\x1b2" would be
  // one escape, not ESC and a 2. The control character makes the writer escape the name.
  history.Machines = {"here",
                      "ws\x1b"
                      "2"};
  // Copy 0 gives no lease and must read back as 0; copy 1 is on the second machine with a lease of
  // 15 seconds.
  history.Copies = {{0}, {1, 15}};
  history.Files = 2;
  history.Records = 4;
  // The largest signed 64-bit value, so a reader that went through a double would lose its last
  // digits.
  history.Seed = 9223372036854775807ULL;
  history.Microseconds = 5000000;
  SoakOp open;
  open.Copy = 1;
  open.File = 2;
  open.Mode = {FileAccess::Write, FileDeny::Read};
  open.End = 12;
  SoakOp write;
  write.Action = PeerAction::Write;
  write.File = 2;
  write.Record = 3;
  write.Sequence = 41;
  write.Start = 20;
  // No answer came, yet the end of the process is known: Freed is 25 while End stays
  // NeverAnswered. Both have to survive the round trip.
  write.End = NeverAnswered;
  write.Error = PeerLost;
  write.Freed = 25;
  SoakOp torn;
  torn.Action = PeerAction::Read;
  torn.Copy = 1;
  torn.File = 2;
  torn.Record = 3;
  torn.Start = 30;
  torn.End = 40;
  torn.Writer = NoWritersBytes;
  // Above 2147483647, so it would turn negative in a signed 32-bit field.
  torn.Took = 4000000000U;
  // The length is given because the bytes start with a NUL, at which a plain C string would end.
  // The five bytes are NUL, 0xff, a newline, a quote and x.
  torn.Bytes = std::string("\0\xff\n\"x", 5);
  // Starts as a copy of the torn read, so the writer, sequence and bytes must all be set anew.
  SoakOp read = torn;
  read.Writer = 0;
  read.Sequence = 41;
  read.Bytes.clear();
  history.Ops = {open, write, torn, read};
  return history;
}

TEST(SoakHistory, ReadsBackWhatItWrote) {
  const SoakHistory written = Sample();
  SoakHistory read;
  std::string problem;
  ASSERT_TRUE(ReadHistoryLines(HistoryLines(written), read, problem)) << problem;
  EXPECT_EQ(read.Machines, written.Machines);
  EXPECT_EQ(read.Copies.size(), 2u);
  EXPECT_EQ(read.Copies[1].Machine, 1);
  EXPECT_EQ(read.Copies[0].LeaseSeconds, 0);
  EXPECT_EQ(read.Copies[1].LeaseSeconds, 15);
  EXPECT_EQ(read.Seed, written.Seed);
  EXPECT_EQ(read.Microseconds, written.Microseconds);
  // Stops here on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(read.Ops.size(), written.Ops.size());
  for (std::size_t i = 0; i < read.Ops.size(); ++i) {
    const SoakOp& a = written.Ops[i];
    const SoakOp& b = read.Ops[i];
    EXPECT_EQ(b.Copy, a.Copy) << i;
    EXPECT_EQ(b.Action, a.Action) << i;
    EXPECT_EQ(b.File, a.File) << i;
    EXPECT_EQ(b.Record, a.Record) << i;
    // Modes are compared by their letters, the form in which the history's lines carry them.
    EXPECT_EQ(ModeLetters(b.Mode), ModeLetters(a.Mode)) << i;
    EXPECT_EQ(b.Start, a.Start) << i;
    EXPECT_EQ(b.End, a.End) << i;
    EXPECT_EQ(b.Error, a.Error) << i;
    EXPECT_EQ(b.Took, a.Took) << i;
    EXPECT_EQ(b.Freed, a.Freed) << i;
    EXPECT_EQ(b.Sequence, a.Sequence) << i;
    EXPECT_EQ(b.Bytes, a.Bytes) << i;
  }
  // The loop leaves Writer out, so the two reads are checked here: one marked as nobody's bytes,
  // one traced to copy 0.
  EXPECT_EQ(read.Ops[2].Writer, NoWritersBytes);
  EXPECT_EQ(read.Ops[3].Writer, 0);
}

TEST(SoakHistory, RefusesWhatIsNotAHistory) {
  const std::string header =
      "{\"soak\": 1, \"files\": 1, \"records\": 4, \"seed\": 1, \"microseconds\": 9, "
      "\"machines\": [\"here\"]}\n{\"copy\": 0, \"machine\": 0}\n";
  // An unfinished read operation; each case that uses it adds the remaining fields and the closing
  // brace.
  const std::string op = "{\"copy\": 0, \"op\": \"read\", \"file\": 1, \"record\": 1, ";
  // The cases include a copy numbered 2 where 1 comes next, a machine 3 where just machine 0 is
  // listed, an operation of an undeclared copy 5, a missing error, and a number given as a string.
  const struct {
    std::string Text;
    std::string Problem;
  } cases[] = {
      {"", "it is empty, not a soak's history"},
      {"not json\n", "line 1 is not a line of a soak's history"},
      {"{\"soak\": 2, \"files\": 1}\n", "line 1 is not a line of a soak's history"},
      {header + "{\"copy\": 2, \"machine\": 0}\n", "line 3 is not a line of a soak's history"},
      {header + "{\"copy\": 1, \"machine\": 3}\n", "line 3 is not a line of a soak's history"},
      {header + "{\"copy\": 1, \"machine\": 0, \"lease\": -1}\n",
       "line 3 is not a line of a soak's history"},
      {header + op + "\"start\": 1, \"end\": 2}\n", "line 3 is not a line of a soak's history"},
      {header + op + "\"start\": \"1\", \"end\": 2, \"error\": 0}\n",
       "line 3 is not a line of a soak's history"},
      {header + "{\"copy\": 5, \"op\": \"close\", \"file\": 1, \"start\": 1, \"end\": 2, "
                "\"error\": 0}\n",
       "line 3 is not a line of a soak's history"},
      {header + "{\"copy\": 0, \"op\": \"rename\", \"file\": 1, \"start\": 1, \"end\": 2, "
                "\"error\": 0}\n",
       "line 3 is not a line of a soak's history"},
      {header + "{\"copy\": 0, \"op\": \"open\", \"mode\": \"XX\", \"file\": 1, \"start\": 1, "
                "\"end\": 2, \"error\": 0}\n",
       "line 3 is not a line of a soak's history"},
      {header + op + "\"start\": 1, \"end\": 2, \"error\": 0, \"writer\": -2, \"bytes\": \"zz\"}\n",
       "line 3 is not a line of a soak's history"},
      {header + op + "\"start\": 1, \"end\": null, \"error\": -1, \"freed\": -5}\n",
       "line 3 is not a line of a soak's history"},
  };
  for (const auto& test : cases) {
    SoakHistory history;
    std::string problem;
    EXPECT_FALSE(ReadHistoryLines(test.Text, history, problem)) << test.Text;
    EXPECT_EQ(problem, test.Problem) << test.Text;
  }
}

TEST(SoakRecord, ReadBytesTraceBackToTheirWrite) {
  // The arguments are copy, sequence, file and record, as the checks on Writer and Sequence below
  // and the altered cases show.
  const std::string bytes = SoakRecordBytes(12, 345, 3, 4);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(RecordLength));
  SoakOp read;
  read.File = 3;
  read.Record = 4;
  TraceReadBytes(bytes, read);
  EXPECT_EQ(read.Writer, 12);
  EXPECT_EQ(read.Sequence, 345);

  const std::string other = SoakRecordBytes(13, 346, 3, 4);
  // Zeros mean the record was never written; bytes that fit no single write to this very file and
  // record belong to nobody. The torn case joins the first 25 bytes of write 345 to the rest of
  // write 346.
  const struct {
    std::string Bytes;
    int File;
    int Record;
    int Writer;
  } cases[] = {
      {std::string(RecordLength, '\0'), 3, 4, NeverWritten},
      {bytes.substr(0, 25) + other.substr(25), 3, 4, NoWritersBytes},  // torn
      {bytes, 3, 5, NoWritersBytes},                                   // another record's
      {bytes, 2, 4, NoWritersBytes},                                   // another file's
      {std::string(RecordLength, ' '), 3, 4, NoWritersBytes},
      {bytes.substr(0, 49) + '\0', 3, 4, NoWritersBytes},
  };
  for (const auto& test : cases) {
    SoakOp traced;
    traced.File = test.File;
    traced.Record = test.Record;
    TraceReadBytes(test.Bytes, traced);
    EXPECT_EQ(traced.Writer, test.Writer) << test.Bytes;
    // The raw bytes are kept only when no writer could be named, as evidence for the history;
    // otherwise Bytes stays empty.
    EXPECT_EQ(traced.Bytes, test.Writer == NoWritersBytes ? test.Bytes : "") << test.Bytes;
  }
}

// How a request that got no answer reads in a violation's proof.
TEST(SoakSummary, ARequestWithoutAnswerSaysHowTheCopyWent) {
  SoakHistory history = Sample();
  // A reference into the history, so each case's changes are what OpLine sees at index 1.
  SoakOp& lost = history.Ops[1];
  const std::string what = "copy 0 on here: write record 3 of file 2 (write number 41), ";
  // A numeric End adds "killed at", and a Freed other than NeverFreed adds "its process ended by".
  // Times are microseconds printed as seconds: 25 becomes 0.000025 and 20000020 becomes 20.000020.
  const struct {
    std::int64_t End;
    int Error;
    std::int64_t Freed;
    std::string Line;
  } cases[] = {
      {NeverAnswered, PeerLost, NeverFreed, "sent at 0.000020 s: no answer"},
      {NeverAnswered, PeerLost, 25,
       "sent at 0.000020 s: no answer, its process ended by 0.000025 s"},
      {20000020, PeerSlow, 20000100,
       "sent at 0.000020 s: no answer, killed at 20.000020 s, its process ended by 20.000100 s"},
      {20000020, PeerSlow, NeverFreed, "sent at 0.000020 s: no answer, killed at 20.000020 s"},
  };
  for (const auto& test : cases) {
    lost.End = test.End;
    lost.Error = test.Error;
    lost.Freed = test.Freed;
    EXPECT_EQ(OpLine(history, 1), what + test.Line);
  }
}

}  // namespace

TEST(FlatJson, ReadsTheShapesAHistoryIsWrittenIn) {
  FlatObject object;
  ASSERT_TRUE(ParseFlatObject(
      R"( {"n": -12, "big": 9223372036854775807, "none": null, "t": "a\"\\\/\n\u00e9\ud83d\ude00",)"
      R"( "list": ["x", ""], "empty": []} )",
      object));
  EXPECT_EQ(object.at("n").Number, -12);
  EXPECT_EQ(object.at("big").Number, 9223372036854775807LL);
  EXPECT_EQ(object.at("none").Type, FlatValue::Kind::Null);
  EXPECT_EQ(object.at("t").Text, "a\"\\/\n\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(object.at("list").Texts, (std::vector<std::string>{"x", ""}));
  EXPECT_TRUE(object.at("empty").Texts.empty());
  EXPECT_TRUE(ParseFlatObject("{}", object));
  // Some of these are valid JSON but outside the flat shapes a history uses: fractions, exponents,
  // nested objects, lists of numbers and true. Half a surrogate pair, a raw newline inside a
  // string and a number beyond 64 bits are refused as well.
  for (const char* bad : {"",
                          "[]",
                          "{",
                          "{\"a\": 1",
                          "{\"a\": 1} x",
                          "{\"a\": 1.5}",
                          "{\"a\": 1e3}",
                          "{\"a\": {}}",
                          "{\"a\": [1]}",
                          "{\"a\": \"\\x\"}",
                          "{\"a\": \"\\ud800\"}",
                          "{\"a\": \"\\udc00\"}",
                          "{\"a\": \"\\u12\"}",
                          "{\"a\": \"\n\"}",
                          "{\"a\": \"open}",
                          "{a: 1}",
                          "{\"a\" 1}",
                          "{\"a\": 99999999999999999999}",
                          "{\"a\": true}",
                          "{\"a\": 1,}"}) {
    EXPECT_FALSE(ParseFlatObject(bad, object)) << bad;
  }
}
