/*
 * Has one copy write records and another read them back, comparing the bytes with the pattern
 * written. CheckVisibility opens the file in both copies, runs its script and then the repeated
 * rounds through those same opens, closing only at the end. CheckVisibilityAcrossOpens instead
 * opens and closes around the writes, so its script carries the opens as checks of their own.
 */
#include "check/checks/visibility_checks.h"

#include "check/checks/check_steps.h"
#include "check/checks/run_script.h"
#include "check/report/answer_text.h"
#include "platform/files/data_file.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// None of these three modes denies anything, so they may all stand beside each other and a failed
// check is about the bytes rather than a sharing refusal.
const OpenMode ReadWriteShared{FileAccess::ReadWrite, FileDeny::None};
const OpenMode ReadShared{FileAccess::Read, FileDeny::None};
const OpenMode WriteShared{FileAccess::Write, FileDeny::None};

const std::string ZeroBytes(RecordLength, '\0');

// Each round writes a record of its own, in a block of its own, so that a
// block cached from an earlier round cannot stand in for the new bytes.
constexpr int VisibilityRounds = 20;
// The rounds use records 30, 130 and so on up to 30 + 19 * 100 = 1930, clear of records 7 to 13
// that HeldOpenScript works on.
constexpr int FirstRoundRecord = 30;
constexpr int RecordsApart = 100;

// The request carries no path, so the copy must already have the file open when it is asked.
PeerRequest RecordRequest(PeerAction action, int record, std::string bytes = {}) {
  PeerRequest request;
  request.Action = action;
  request.Record = record;
  request.Bytes = std::move(bytes);
  return request;
}

// Many rounds of one copy writing a record and the other reading it right
// after, as one check: how many rounds brought the bytes, and the first
// that did not.
void CheckRounds(CopySet& copies, int writer, int reader, int patternBase, CheckGroup& group) {
  const std::string who = std::string(1, CopyLetter(writer)) + " writes, " + CopyLetter(reader);
  CheckOutcome outcome;
  outcome.Name = who + " reads right after, " + std::to_string(VisibilityRounds) + " records";
  outcome.Expected = "the bytes written in every round";
  int good = 0;
  std::string firstWrong;
  for (int round = 0; round < VisibilityRounds; ++round) {
    const int record = FirstRoundRecord + round * RecordsApart;
    const std::string bytes = Pattern(patternBase + round);
    // The write is answered before the read is asked, so a reader that misses the bytes cannot
    // have been merely too early. A failed write does not end the loop; its round counts as wrong
    // and the write's error is what gets reported.
    const PeerReply written =
        AskCopy(copies, writer, RecordRequest(PeerAction::Write, record, bytes));
    const PeerReply read = AskCopy(copies, reader, RecordRequest(PeerAction::Read, record));
    const bool same = written.Error == 0 && read.Error == 0 && read.Bytes == bytes;
    good += same ? 1 : 0;
    if (!same && firstWrong.empty()) {
      firstWrong = "record " + std::to_string(record) + ": " +
                   (written.Error != 0 ? "the write: " + DescribeAnswer(written.Error)
                                       : DescribeBytes(read, bytes));
    }
  }
  outcome.Passed = good == VisibilityRounds;
  // If three rounds fail, the earliest being round 2, good is 17 and the text reads "3 of 20
  // rounds wrong, first record 230: " and then what came.
  outcome.Got = outcome.Passed
                    ? outcome.Expected
                    : std::to_string(VisibilityRounds - good) + " of " +
                          std::to_string(VisibilityRounds) + " rounds wrong, first " + firstWrong;
  AddOutcome(group, std::move(outcome));
}

// The script closes nothing, because CheckRounds goes on using both opens after it.
std::vector<ScriptStep> HeldOpenScript(const std::string& file) {
  // Each write to record 7 takes a new pattern, so a reader still holding the previous bytes
  // fails. Record 10 must stay unwritten for its zero bytes, and record 13 has to be read before
  // CheckRounds writes record 30 and beyond, which would turn it from past the end into a gap.
  return {
      OpenStep(CopyA, file, ReadWriteShared, 0, {}),
      OpenStep(CopyB, file, ReadWriteShared, 0, {}),
      WriteStep(CopyA, 7, Pattern(0), "A writes record 7"),
      ReadBackStep(CopyB, 7, Pattern(0), "B reads record 7 right after"),
      WriteStep(CopyB, 7, Pattern(1), "B writes record 7 over it"),
      ReadBackStep(CopyA, 7, Pattern(1), "A reads record 7 right after"),
      WriteStep(CopyA, 7, Pattern(2), "A writes record 7 over it again"),
      ReadBackStep(CopyB, 7, Pattern(2), "B reads record 7 right after"),
      WriteStep(CopyA, 8, Pattern(3), "A writes record 8, at the end of the file"),
      ReadBackStep(CopyB, 8, Pattern(3), "B reads record 8 right after"),
      WriteStep(CopyB, 12, Pattern(4), "B writes record 12, leaving a gap"),
      ReadBackStep(CopyA, 12, Pattern(4), "A reads record 12 right after"),
      ReadBackStep(CopyA, 10, ZeroBytes, "A reads record 10, in the gap: zero bytes"),
      ReadBackStep(CopyA, 13, ZeroBytes, "A reads record 13, past the end: zero bytes"),
      WriteStep(CopyB, 9, Pattern(5), "B writes record 9"),
      ReadBackStep(CopyA, 9, Pattern(5), "A reads record 9 right after"),
  };
}

std::vector<ScriptStep> SeparateOpensScript(const std::string& file) {
  // B reads record 20 while it is still zero, so that its open has old bytes it could wrongly
  // repeat once A has written and closed. In the second part B opens after a write and must also
  // see the next one; in the third the writer has closed before the reader opens. CheckVisibility
  // writes none of records 20 to 22, which matters if both groups are given the same file.
  return {
      OpenStep(CopyB, file, ReadShared, 0, "B opens RS"),
      ReadBackStep(CopyB, 20, ZeroBytes, "B reads record 20 before it is written"),
      OpenStep(CopyA, file, WriteShared, 0, "A opens WS"),
      WriteStep(CopyA, 20, Pattern(6), "A writes record 20"),
      CloseStep(CopyA),
      ReadBackStep(CopyB, 20, Pattern(6), "B, open all along, reads record 20 after A closed"),
      CloseStep(CopyB),

      OpenStep(CopyA, file, ReadWriteShared, 0, "A opens ES"),
      WriteStep(CopyA, 21, Pattern(7), "A writes record 21"),
      OpenStep(CopyB, file, ReadShared, 0, "B opens RS after the write"),
      ReadBackStep(CopyB, 21, Pattern(7), "B reads record 21 through its new open"),
      WriteStep(CopyA, 21, Pattern(8), "A writes record 21 over it"),
      ReadBackStep(CopyB, 21, Pattern(8), "B reads record 21 again, through the same open"),
      CloseStep(CopyA),
      CloseStep(CopyB),

      OpenStep(CopyB, file, ReadWriteShared, 0, "B opens ES"),
      WriteStep(CopyB, 22, Pattern(9), "B writes record 22"),
      CloseStep(CopyB),
      OpenStep(CopyA, file, ReadShared, 0, "A opens RS after B closed"),
      ReadBackStep(CopyA, 22, Pattern(9), "A reads record 22 through its new open"),
      CloseStep(CopyA),
  };
}

}  // namespace

CheckGroup CheckVisibility(CopySet& copies, const std::string& file) {
  const auto script = HeldOpenScript(file);
  // The 2 stands for the calls of CheckRounds, which add one outcome each and are not in the
  // script.
  CheckGroup group = NewGroup("visibility", "Visibility", PlannedChecks(script) + 2);
  RunScript(copies, script, group);
  CheckRounds(copies, CopyA, CopyB, 20, group);
  // These rounds overwrite the same records as the ones before, with patterns 60 to 79 in place of
  // 20 to 39, so bytes left from the first pass do not count as a good read.
  CheckRounds(copies, CopyB, CopyA, 60, group);
  CloseEverything(copies);
  return group;
}

CheckGroup CheckVisibilityAcrossOpens(CopySet& copies, const std::string& file) {
  return RunScriptGroup(copies, "visibility-across-opens", "Visibility across the cache",
                        SeparateOpensScript(file));
}

}  // namespace sharelock::check
