#include "commands/filter_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/result.h"
#include "expr/direct_filter.h"
#include "expr/expression.h"
#include "storage/engine_variables.h"
#include "table/navigation.h"

namespace tarnwick {

namespace {

bool IsOnlySpaces(const char* text) {
  while (*text == ' ')
    ++text;
  return *text == 0;
}

}  // namespace

void ReleaseFilter() noexcept {
  ReleaseExpression(engine.filter);
  engine.filter = nullptr;
}

int16_t RecordPassesFilter() noexcept {
  if (engine.filter == nullptr) return 1;
  const ExpressionValue value = EvaluateOnWorkingRecord(engine.filter);
  // A filter that cannot be judged on this record is a failure, not a record that fails the
  // filter: otherwise a type error would look like an empty selection.
  if (value.type < 0) return -1;
  if (value.type != 'L') return 0;
  int16_t flag;
  std::memcpy(&flag, value.text, sizeof flag);
  return flag != 0 ? 1 : 0;
}

int16_t FilteredSkip(int32_t n) noexcept {
  if (engine.filter == nullptr) return Skip(n);
  const int32_t step = n < 0 ? -1 : 1;
  // Every record passed over is read and judged, one at a time as far as the table can tell;
  // the stepper and the direct judgement only make each of them cheap.
  RecordStepper stepper(step);
  const DirectFilter direct(engine.filter);
  int32_t remaining = n;
  int16_t v = kPositioned;
  while (remaining != 0) {
    v = stepper.Step();
    if (v != kPositioned) break;
    const int16_t passes = direct.Usable() ? direct.Passes() : RecordPassesFilter();
    if (passes < 0) return -1;
    if (passes == 1) remaining -= step;
  }
  return v;
}

void CmdSetFilter(EngineCall& call) noexcept {
  ReleaseFilter();
  const char* text = ArgumentText(call, 2);
  if (IsOnlySpaces(text)) {
    FinishCommand(call, kSuccess);
    return;
  }
  CompiledExpression* program = nullptr;
  if (CompileExpression(text, engine.currentTable, &program) < 0) {
    FinishCommand(call, -1);  // the compiler's code
    return;
  }
  engine.filter = program;

  int16_t v = GoTop();
  if (v >= 0) {
    const int16_t passes = RecordPassesFilter();
    if (passes < 0) {
      v = -1;
    } else if (passes == 0) {
      v = FilteredSkip(1);
    }
  }
  // A filter that could not be applied to the table (a type error on a record, a failed move)
  // is not left in force, just as one that does not compile.
  if (v < 0) ReleaseFilter();
  FinishCommand(call, v);
}

}  // namespace tarnwick
