// Memo compaction: the current table's memo file rewritten with only the memos its records point
// to. Memo writes always take new blocks (a rewrite never overwrites the text a record still
// names), so without this a memo file only grows.
//
// Every record counts, those marked deleted too: a recall must find its memo again. Memos keep
// the order of their old blocks; two records naming one block keep sharing one copy. Block 0 is
// the old one with the new next free block (and byte 4 set to 0x1A once a memo is there); the
// file ends with the last memo's 0x1A, as a memo write leaves it. A memo field keeps its bytes
// when its memo keeps its block, and gets the new block right-aligned otherwise.
//
// The whole table is held (the locks of pack): no record is read or written, and no memo
// written, by anybody while the memo file changes. The steps, and what a crash after each leaves
// (T = the new memo file, TABLE.DBF-compact; J = the journal, TABLE.DBF-journal, table_journal.h):
//
//   1  a T left by a compaction that died before its journal was complete is deleted (it was
//      never named by the table)                          old memo file, old pointers
//   2  T is created (exclusively: never through a link), every memo copied to its new block,
//      block 0 written, T flushed                         old memo file, old pointers; T garbage
//   3  J saves the table from the first record whose pointer changes to the end of the file
//      (written, flushed, its checksum last; the folder flushed, which makes T's name durable
//      too)                                               J incomplete: deleted, T deleted
//   4  the pointers are written over the table, then the table flushed
//                                                         J complete and T there: the saved
//                                                         bytes go back, T deleted (old file,
//                                                         old pointers)
//   5  the memo handle is closed; T renamed over the memo file (one step: the name always names
//      a complete memo file), the folder flushed          J complete, T gone: the new pointers
//                                                         stand, J deleted (new file, new pointers)
//   6  J deleted, the folder flushed                      new file, new pointers
//
// A failure at any step before 5 puts the saved bytes back itself and deletes T, as recovery
// would. A failure after the rename (the folder flush, J's deletion) answers -160 with the
// compaction standing; the journal left is dropped by the next call that takes the table, since
// T is gone. Either way every memo reads back as before.
//
// Other programs holding the old memo file open find, at their next memo access under the
// table's locks, that the file they hold has lost its name, and open it again (memo_file.h).
#pragma once

#include <cstdint>

namespace tarnwick {

struct MemoSizes {
  int32_t before = 0;  // the memo file's size when the operation began
  int32_t after = 0;   // its size after a compaction (for a measure: what one would leave)
};

// Whether the current table has a memo field.
bool TableHasMemoField() noexcept;

// Measures the current table's memo file without changing it. 0, or -1 with the last error:
// -240 no current table, -610 the table has no memo field, -120 no memo file, -140 a memo field
// that names no block or a block the file does not hold (or a failed read), -900 no memory.
int16_t MeasureMemo(MemoSizes* sizes) noexcept;

// Compacts the current table's memo file as described above. 0, or -1 with the last error: the
// codes of MeasureMemo (nothing changed), -160 a table opened read-only, a failed write, flush
// or rename (nothing changed; or, after the rename, the compaction standing).
int16_t CompactMemo(MemoSizes* sizes) noexcept;

}  // namespace tarnwick
