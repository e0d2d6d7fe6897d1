// Shared set-up of the filter tests: the engine's record filter set from a text, and released
// after each test (it outlives tables and calls).
#pragma once

#include "commands/filter_commands.h"
#include "expr/expr_fixture.h"

namespace tarnwick::testing {

class FilterFixture : public ExprTest {
 protected:
  void TearDown() override {
    ReleaseFilter();
    ExprTest::TearDown();
  }
  void SetFilter(const char* text) {
    ReleaseFilter();
    ASSERT_GT(CompileExpression(text, engine.currentTable, &engine.filter), 0) << text;
  }
};

}  // namespace tarnwick::testing
