// Shared set-up of the expression tests: a started engine (from table/table_fixture.h), tables
// written byte by byte and opened, and helpers that compile and evaluate an expression text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/expression.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/table_fixture.h"
#include "table/table_lifecycle.h"

namespace tarnwick::testing {

// A record of the given field values, each padded with blanks (or cut) to its field's length.
inline std::string RecordOf(const std::vector<FieldSpec>& fields,
                            const std::vector<std::string>& values, char flag = ' ') {
  std::string record(1, flag);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string value = i < values.size() ? values[i] : std::string();
    value.resize(static_cast<size_t>(fields[i].length), ' ');
    record += value;
  }
  return record;
}

class ExprTest : public TableTest {
 protected:
  struct Compiled {
    int16_t length = -1;
    int16_t error = 0;
    std::string bytes;  // the whole compiled expression
  };
  struct Evaluated {
    int16_t type = -1;  // the value's type
    int16_t error = 0;  // the last error when compile or evaluation failed
    std::string value;  // the value's bytes
  };

  // Writes NAME.DBF with the fields and records and opens it (it becomes current).
  int16_t MakeTable(const std::string& name, const std::vector<FieldSpec>& fields,
                    const std::vector<std::vector<std::string>>& rows,
                    const std::string& deletedRows = "") {
    std::vector<std::string> records;
    for (size_t r = 0; r < rows.size(); ++r) {
      bool deleted = deletedRows.find(static_cast<char>('1' + r)) != std::string::npos;
      records.push_back(RecordOf(fields, rows[r], deleted ? '*' : ' '));
    }
    Write(name + ".DBF", TableBytes(fields, records));
    int16_t table = OpenTable(name.c_str(), 0);
    EXPECT_GE(table, 0) << name;
    return table;
  }

  Compiled Compile(const std::string& text) {
    Compiled c;
    engine.lastError = kSuccess;
    CompiledExpression* program = nullptr;
    c.length = CompileExpression(text.c_str(), engine.currentTable, &program);
    c.error = engine.lastError;
    if (c.length > 0) {
      c.bytes.assign(reinterpret_cast<const char*>(program), static_cast<size_t>(c.length));
      ReleaseExpression(program);
    } else {
      EXPECT_EQ(program, nullptr) << "a failed compilation stores no block";
    }
    return c;
  }

  Evaluated Evaluate(const std::string& text) {
    Evaluated r;
    engine.lastError = kSuccess;
    CompiledExpression* program = nullptr;
    if (CompileExpression(text.c_str(), engine.currentTable, &program) < 0) {
      r.error = engine.lastError;
      ADD_FAILURE() << "'" << text << "' does not compile: " << r.error;
      return r;
    }
    const ExpressionValue value = EvaluateOnWorkingRecord(program);
    r.type = value.type;
    if (r.type < 0) {
      r.error = engine.lastError;
    } else {
      r.value.assign(value.text, static_cast<size_t>(value.length));
    }
    ReleaseExpression(program);
    return r;
  }
};

}  // namespace tarnwick::testing
