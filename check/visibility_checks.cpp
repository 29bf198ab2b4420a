/*
 * Checks that what one peer writes to a shared file is what the other then reads. Each script is a
 * fixed list of steps for peers A and B, which RunScriptGroup runs and turns into a group of
 * outcomes. The steps build on one another: a read expects what the steps before it left in the
 * record, so moving one changes what later reads should find.
 */
#include "check/visibility_checks.h"

#include "core/program_state.h"
#include "check/check_steps.h"

namespace {

// The step texts call these three modes ES, RS and WS.
const OpenMode ReadWriteShared{FileAccess::ReadWrite, FileDeny::None};
const OpenMode ReadShared{FileAccess::Read, FileDeny::None};
const OpenMode WriteShared{FileAccess::Write, FileDeny::None};

// What a read of a record that was never written is expected to return.
const std::string ZeroBytes(RecordLength, '\0');

// Both peers keep one open throughout, with no close between a write and the other's read. Each
// write has its own pattern, so when record 7 goes through patterns 0, 1 and 2, a stale read shows
// up as an older one. Record 10 must stay unwritten for its zero check: writing 12 after 8 leaves
// 9 to 11 as the gap, and only 9 is filled later.
std::vector<ScriptStep> HeldOpenScript(const std::string& file) {
  return {
      OpenStep(PeerA, file, ReadWriteShared, 0, {}),
      OpenStep(PeerB, file, ReadWriteShared, 0, {}),
      WriteStep(PeerA, 7, Pattern(0), "A writes record 7"),
      ReadBackStep(PeerB, 7, Pattern(0), "B reads record 7 right after"),
      WriteStep(PeerB, 7, Pattern(1), "B writes record 7 over it"),
      ReadBackStep(PeerA, 7, Pattern(1), "A reads record 7 right after"),
      WriteStep(PeerA, 7, Pattern(2), "A writes record 7 over it again"),
      ReadBackStep(PeerB, 7, Pattern(2), "B reads record 7 right after"),
      WriteStep(PeerA, 8, Pattern(3), "A writes record 8, at the end of the file"),
      ReadBackStep(PeerB, 8, Pattern(3), "B reads record 8 right after"),
      WriteStep(PeerB, 12, Pattern(4), "B writes record 12, leaving a gap"),
      ReadBackStep(PeerA, 12, Pattern(4), "A reads record 12 right after"),
      ReadBackStep(PeerA, 10, ZeroBytes, "A reads record 10, in the gap: zero bytes"),
      ReadBackStep(PeerA, 13, ZeroBytes, "A reads record 13, past the end: zero bytes"),
      WriteStep(PeerB, 9, Pattern(5), "B writes record 9"),
      ReadBackStep(PeerA, 9, Pattern(5), "A reads record 9 right after"),
  };
}

// Three rounds, each closing what it opened. First B reads record 20 while it is still zero, so
// that its second read, after A has written and closed, would expose old bytes kept by its open.
// Then B opens while A still holds its open, and must also see a later overwrite. Last, A opens
// only after B has closed. Record 20 must not have been written before the script starts.
std::vector<ScriptStep> SeparateOpensScript(const std::string& file) {
  return {
      OpenStep(PeerB, file, ReadShared, 0, "B opens RS"),
      ReadBackStep(PeerB, 20, ZeroBytes, "B reads record 20 before it is written"),
      OpenStep(PeerA, file, WriteShared, 0, "A opens WS"),
      WriteStep(PeerA, 20, Pattern(6), "A writes record 20"),
      CloseStep(PeerA),
      ReadBackStep(PeerB, 20, Pattern(6), "B, open all along, reads record 20 after A closed"),
      CloseStep(PeerB),

      OpenStep(PeerA, file, ReadWriteShared, 0, "A opens ES"),
      WriteStep(PeerA, 21, Pattern(7), "A writes record 21"),
      OpenStep(PeerB, file, ReadShared, 0, "B opens RS after the write"),
      ReadBackStep(PeerB, 21, Pattern(7), "B reads record 21 through its new open"),
      WriteStep(PeerA, 21, Pattern(8), "A writes record 21 over it"),
      ReadBackStep(PeerB, 21, Pattern(8), "B reads record 21 again, through the same open"),
      CloseStep(PeerA),
      CloseStep(PeerB),

      OpenStep(PeerB, file, ReadWriteShared, 0, "B opens ES"),
      WriteStep(PeerB, 22, Pattern(9), "B writes record 22"),
      CloseStep(PeerB),
      OpenStep(PeerA, file, ReadShared, 0, "A opens RS after B closed"),
      ReadBackStep(PeerA, 22, Pattern(9), "A reads record 22 through its new open"),
      CloseStep(PeerA),
  };
}

}  // namespace

CheckGroup CheckVisibility(PeerSet& peers, const std::string& file) {
  return RunScriptGroup(peers, "Visibility", HeldOpenScript(file));
}

// Uses records 20 to 22, which the other script never writes, so both can be given the same file,
// that one first.
CheckGroup CheckVisibilityAcrossOpens(PeerSet& peers, const std::string& file) {
  return RunScriptGroup(peers, "Visibility across the cache", SeparateOpensScript(file));
}
