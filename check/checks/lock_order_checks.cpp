#include "check/checks/lock_order_checks.h"

#include "check/checks/check_steps.h"
#include "check/checks/run_script.h"
#include "platform/files/data_file.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr int LockViolation = 70;
constexpr int Held = 7;
constexpr int Released = 8;
constexpr int OtherOpen = DataFileNumber + 1;

const OpenMode Shared{FileAccess::ReadWrite, FileDeny::None};

ScriptStep ThroughOpen(ScriptStep step, int fileNumber) {
  step.Request.FileNumber = fileNumber;
  return step;
}

// B, which opened the file only now, is refused record `record` every way.
void AddRefusals(std::vector<ScriptStep>& script, int record, const std::string& after) {
  using A = PeerAction;
  const std::string what = " record " + std::to_string(record) + ", " + after;
  script.push_back(RecordStep(CopyB, A::Read, record, LockViolation, "B reads" + what));
  script.push_back(RecordStep(CopyB, A::Write, record, LockViolation, "B writes" + what));
  script.push_back(RecordStep(CopyB, A::Lock, record, LockViolation, "B locks" + what));
}

std::vector<ScriptStep> OrderScript(const std::string& file) {
  using A = PeerAction;
  std::vector<ScriptStep> script;

  // A client that holds the file alone may keep the lock to itself (a lease,
  // an oplock) and must hand it on when B opens.
  script.push_back(OpenStep(CopyA, file, Shared, 0, {}));
  script.push_back(RecordStep(CopyA, A::Write, Held, 0, {}));
  script.push_back(RecordStep(CopyA, A::Lock, Held, 0, "A locks record 7 while alone on the file"));
  script.push_back(OpenStep(CopyB, file, Shared, 0, {}));
  AddRefusals(script, Held, "locked by A before B opened");
  script.push_back(CloseStep(CopyA));
  script.push_back(CloseStep(CopyB));

  // On SMB closing any descriptor of a file can drop its process's locks.
  script.push_back(OpenStep(CopyA, file, Shared, 0, {}));
  script.push_back(ThroughOpen(OpenStep(CopyA, file, Shared, 0, {}), OtherOpen));
  script.push_back(RecordStep(CopyA, A::Lock, Held, 0, "A locks record 7 with a second open"));
  script.push_back(ThroughOpen(CloseStep(CopyA), OtherOpen));
  script.push_back(OpenStep(CopyB, file, Shared, 0, {}));
  AddRefusals(script, Held, "locked by A, which then closed its other open");
  script.push_back(CloseStep(CopyA));
  script.push_back(CloseStep(CopyB));

  // A close that the client defers must still let the lock go, and the
  // lock taken after the new open must still hold.
  script.push_back(OpenStep(CopyA, file, Shared, 0, {}));
  script.push_back(RecordStep(CopyA, A::Lock, Held, 0, {}));
  script.push_back(CloseStep(CopyA));
  script.push_back(OpenStep(CopyA, file, Shared, 0, {}));
  script.push_back(RecordStep(CopyA, A::Write, Released, 0, {}));
  script.push_back(
      RecordStep(CopyA, A::Lock, Released, 0, "A locks record 8 after closing and reopening"));
  script.push_back(OpenStep(CopyB, file, Shared, 0, {}));
  script.push_back(
      RecordStep(CopyB, A::Lock, Held, 0, "B locks record 7, which A's lock held until A closed"));
  script.push_back(RecordStep(CopyB, A::Unlock, Held, 0, {}));
  AddRefusals(script, Released, "locked by A after it reopened");
  return script;
}

}  // namespace

CheckGroup CheckLockOrders(CopySet& copies, const std::string& file) {
  const bool across = copies.Link != nullptr;
  return RunScriptGroup(copies, "orders", across ? "Lock orders, holder here" : "Lock orders",
                        OrderScript(file));
}

CheckGroup CheckLockOrdersHeldThere(CopySet& copies, const std::string& file) {
  return RunScriptGroup(copies, "orders-there", "Lock orders, holder there",
                        Mirrored(OrderScript(file)));
}

}  // namespace sharelock::check
