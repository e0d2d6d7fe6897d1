#include "commands/error_commands.h"

#include "commands/arguments.h"
#include "commands/host_access.h"
#include "commands/result.h"
#include "storage/engine_variables.h"

namespace tarnwick {

void CmdErrorText(EngineCall& call) noexcept {
  int16_t code = 0;
  if (ArgumentCount(call) >= 2) {
    code = ArgumentShort(call, 2);
  } else {
    HostText status;
    ReadGlobal(EngineGlobal::kErrorFlag, &status);
    code = static_cast<int16_t>(ParseLong(status.data()));
  }
  // The cause belongs to this host's engine: without one running, the module's variables may
  // hold another host's.
  const ErrorCause* cause = Host().restoreState() ? CauseOf(code) : nullptr;
  char line[kCauseTextSize + 300];
  const int32_t length = DescribeError(code, cause, line, static_cast<int32_t>(sizeof line));
  SetResultText(call, line, length);
}

}  // namespace tarnwick
