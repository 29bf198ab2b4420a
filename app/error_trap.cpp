#include "app/error_trap.h"

#include "core/number_text.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/end_of_run.h"
#include "ui/colour_attributes.h"
#include "ui/message_box.h"

using namespace sharelock::core;
using namespace sharelock::ui;
using namespace sharelock::console;

namespace sharelock::app {

namespace {

constexpr int FatalAttribute = 7;  // light grey on black
constexpr int FatalExitStatus = 1;

}  // namespace

void ErrorTrap(const RunError& error) {
  MessageBox(BoxRow, BoxColumn, " Error # :" + NumberToText(error.Number, StatusDigits));
  WaitUntilKeyAvailable();
  State.AnyKey = ReadOneKey();
  State.ErrorFlag = True;
}

// The files are closed where the run ends (RunProgram), as for every end.
void FatalError(const RunError& error) {
  SetTextAttribute(FatalAttribute);
  NewLine();
  Print("Error" + NumberToText(error.Number, StatusDigits));
  EndProgram(FatalExitStatus);
}

}  // namespace sharelock::app
