// Fuzz target: any bytes as an expression text, compiled against a small table and evaluated on
// each of its records (and past its end, and with another table current), then set as the
// record filter and skipped through. Checks what must hold whatever the text: the value stays
// in the work area, the type is one of the four or none, and the current table is the same
// after every compilation and evaluation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "expr/expression.h"
#include "fuzz_support.h"
#include "host/engine_state.h"
#include "storage/slot_pool.h"
#include "table/record_storage.h"
#include "table/table_call.h"
#include "table/table_lifecycle.h"

namespace {

using tarnwick::fuzzing::Call;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Tables T (current, three records of every field type) and U, made once through the commands.
void MakeTables() {
  static bool made = false;
  if (made) return;
  made = true;
  Call({"33", "u", "1", "CITY,C,6", "0"});
  Call({"30", "", "0", "CITY,OSLO"});
  Call({"33", "t", "6", "NAME,C,8,AGE,N,5,1,BORN,D,OK,L,NOTE,M,BIG,C,255", "0"});
  Call({"30", "", "0", "NAME,alice\rAGE,42.5\rBORN,19800115\rOK,y\rBIG,x"});
  Call({"30", "", "0", "NAME,BOB\rAGE,-7\rBORN,20000229\rOK,n"});
  Call({"30", "", "0", "NAME,\rAGE,0\rOK,?"});
  Call({"15", "2", "2"});
}

void Check(const tarnwick::ExpressionValue& value) {
  const int16_t type = value.type;
  const int32_t length = value.length;
  Require(value.text != nullptr);
  Require(type == -1 || type == 'C' || type == 'N' || type == 'D' || type == 'L');
  Require(length >= 0 && length <= tarnwick::kWorkAreaSize);
  if (type == 'L') Require(length == 2);
  if (type == 'D') Require(length == 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  MakeTables();
  RestoreEngineState();  // the module state of the fuzzers' host, for direct engine calls
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int16_t t = FindOpenTable("T");
  const int16_t u = FindOpenTable("U");
  Require(t >= 0 && u >= 0);
  {
    // The direct calls below are one engine call, as a command's would be.
    TableCall call;
    CallScope scope(call);
    SelectTable(t);
    CompiledExpression* program = nullptr;
    const int16_t length = CompileExpression(text.c_str(), t, &program);
    Require(engine.currentTable == t);
    Require((length > 0) == (program != nullptr));
    if (program != nullptr) {
      for (int32_t n = 1; n <= 4; ++n) {
        ReadRecord(n);  // record 4 does not exist: a blank buffer
        Check(EvaluateOnWorkingRecord(program));
        Require(engine.currentTable == t);
      }
      SelectTable(u);
      Check(EvaluateOnWorkingRecord(program));
      Require(engine.currentTable == u);
      SelectTable(t);
      ReleaseExpression(program);
    }
  }
  SaveEngineState();

  // The same text as the record filter, and a few skips under it.
  Call({"5", std::to_string(t + 1)});
  Call({"35", text});
  Call({"14", "1"});
  Call({"14", "-2"});
  Call({"35", ""});
  return 0;
}
