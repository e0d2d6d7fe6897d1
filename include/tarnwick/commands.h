// The command numbers of the Tarnwick handler: argument 1 of every call.
//
// This list is the one every client of the engine takes its numbers from: the tarnwick program
// through the enum below, the Python module through tarnwick/_commands.py, which is generated
// from this file (tools/gen_python_commands.py). Each entry is X(Name, number); the engine's
// handler for it is CmdName.
#pragma once

#include <cstdint>

#define TARNWICK_COMMANDS(X) \
  X(Version, 0)              \
  X(StartEngine, 1)          \
  X(StopEngine, 2)           \
  X(OpenTable, 3)            \
  X(CloseTable, 4)           \
  X(SelectTable, 5)          \
  X(CloseAllTables, 6)       \
  X(OpenIndex, 7)            \
  X(CloseIndex, 8)           \
  X(SelectIndex, 9)          \
  X(GoRecord, 10)            \
  X(GoTop, 11)               \
  X(GoBottom, 12)            \
  X(Seek, 13)                \
  X(Skip, 14)                \
  X(DeleteRange, 15)         \
  X(RecallRange, 16)         \
  X(RemoveRange, 17)         \
  X(Pack, 18)                \
  X(RecordCount, 19)         \
  X(IsDeleted, 20)           \
  X(CurrentRecord, 21)       \
  X(SumField, 22)            \
  X(FixedAnswer, 23)         \
  X(ReadMemo, 24)            \
  X(WriteMemo, 25)           \
  X(FieldByName, 26)         \
  X(FieldByNumber, 27)       \
  X(GetRecord, 28)           \
  X(GetStructure, 29)        \
  X(PutRecord, 30)           \
  X(CreateIndex, 31)         \
  X(Reindex, 32)             \
  X(CreateTable, 33)         \
  X(VerifyIndex, 34)         \
  X(SetFilter, 35)           \
  X(CurrentTable, 36)        \
  X(EncryptText, 38)         \
  X(DecryptText, 39)         \
  X(SearchMemo, 40)          \
  X(ConvertLineEnds, 41)     \
  X(Platform, 42)            \
  X(ProbeTable, 43)          \
  X(IndexExpression, 44)     \
  X(BuildKey, 45)            \
  X(IndexFields, 46)         \
  X(TranslateText, 48)       \
  X(UpperText, 49)           \
  X(LowerText, 50)           \
  X(OpenTableReadOnly, 51)   \
  X(OpenIndexReadOnly, 52)   \
  X(GetHostGlobal, 201)      \
  X(SetHostGlobal, 202)      \
  X(AppendRecords, 1000)     \
  X(ReadRecords, 1001)       \
  X(CompactMemo, 1002)       \
  X(ErrorText, 1003)

namespace tarnwick {

enum class Command : int16_t {
#define TARNWICK_COMMAND_ENUMERATOR(name, number) k##name = number,
  TARNWICK_COMMANDS(TARNWICK_COMMAND_ENUMERATOR)
#undef TARNWICK_COMMAND_ENUMERATOR
};

}  // namespace tarnwick
