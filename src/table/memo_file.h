// Memo files (".DBT"): the long texts of memo ("M") fields, kept beside the table in 512-byte
// blocks. All integers are little-endian.
//
//   block 0, offset 0   4 bytes  nextFreeBlock, signed 32-bit: the first block no memo has used
//                                yet; 1 in a new file
//   block 0, offset 4   1 byte   0 in a new file; 0x1A once a memo has been given blocks
//   rest of block 0   507 bytes  zero in a new file, otherwise unused
//   block b (b >= 1), from offset b * 512: a memo's text bytes followed by one 0x1A
//
// A memo runs over consecutive blocks from its first block up to the block holding its 0x1A;
// the bytes after the 0x1A are unused (zero where the file was extended). Blocks of a memo that
// moved elsewhere are never used again. The text therefore can never hold the byte 0x1A.
//
// A record's memo field holds the memo's first block as decimal digits right-aligned in its
// bytes (blanks in front); blanks or the number 0 mean that the record has no memo. Other tools
// may write the digits zero-padded or left-aligned: any blanks around one decimal number read.
//
// The memo file is opened by the first memo read (read-only) or write (read-write) on a table
// and stays open until the table is closed (CloseTable closes it), or until a compaction
// (memo_compaction.h) replaces the file: a handle whose file lost its name is opened again. Every
// operation here acts on the current table and leaves it current.
#pragma once

#include <cstdint>

#include "storage/file_layer.h"

namespace tarnwick {

inline constexpr int32_t kMemoBlockSize = 512;
inline constexpr uint8_t kMemoEnd = 0x1A;
// A memo text written in one call is at most this long (its length is a signed 16-bit value).
inline constexpr int32_t kMaxMemoWrite = 32767;

// The path of table n's memo file: the table's file with the extension ".DBT", found on disk by
// the file-name rule of file_names.h (ORDERS.DBF -> ORDERS.DBT, people.dbf -> people.dbt when
// that exists). False when there is no such open table or the path would be too long.
bool MemoFileName(int16_t table, char* destination) noexcept;

// Opens table n's existing memo file and keeps its handle in the table's memoHandle. The
// handle, or -1 with the last error (-120 when the file cannot be opened).
FileHandle OpenMemo(int16_t table, int16_t readOnly) noexcept;

// The current table's memo file open for writing (reopened read-write when it was opened for
// reading), or for reading (opened read-only on first use); either is opened again under its
// name when the file held lost that name (a compaction renamed a new memo file over it). The
// caller checks again once it holds the table's locks (FileLostItsName): a compaction may run
// until then. The handle, or -1 with the last error.
FileHandle MemoFileForWriting() noexcept;
FileHandle MemoFileForReading() noexcept;
// The first block of the memo file that no memo has used yet, or -1 with the last error.
int32_t MemoFirstFreeBlock(FileHandle memo) noexcept;

// Reads the memo of field i of record n into `buffer`: at most size - 1 bytes, the text ending
// at its 0x1A (or where the read ended), a zero byte put after it. The text's length, or -1
// with the last error: -610 not a memo field, -140 a memo field that holds no block number or
// a block that cannot be read (past the end of the file included), -120 no memo file. A record
// that does not exist, or whose field is blank, has the empty memo (0) and opens no file.
int32_t ReadMemo(int16_t field, int32_t record, char* buffer, int32_t size) noexcept;

// ReadMemo without a size limit: the whole memo in a block of its own (released with
// FreeBlock), zero-terminated, in *text. The length, or -1 with the last error as for ReadMemo
// (-900 when no memory can be had for it; *text is then nullptr).
int32_t ReadWholeMemo(int16_t field, int32_t record, char** text) noexcept;

// Writes the text as the memo of field i of record n (a record past the end is appended), in
// the memo's own blocks when it still fits there (text and 0x1A within the blocks the old memo
// spans), else in new blocks at the end of the file; the field gets the first block. An empty
// text is stored as one blank. The length written, or -1 with the last error: -610 not a memo
// field, -620 a text longer than kMaxMemoWrite, -160 a table opened read-only (nothing is
// touched) or a failed write, -140 a failed read, -120 no memo file.
int32_t WriteMemo(int16_t field, int32_t record, const char* text, int32_t length) noexcept;

// The first block a memo field's bytes name: 0 when the record has no memo (blanks, or the
// number 0), -1 when they hold anything but blanks around one decimal number, or a block beyond
// the reach of a file offset. Such a field is never followed into the file.
int32_t MemoBlockNumber(const char* bytes, int16_t length) noexcept;

// The whole text of the memo at `block` of an open memo file, read into *buffer (*capacity
// bytes, replaced by larger blocks from AllocBytes as needed) up to its 0x1A or the end of the
// file, a zero byte after it. The length, or -1 with -140 (a failed read, or a block at or past
// the end of the file) or -900.
int32_t ReadWholeMemoAt(FileHandle memo, int32_t block, char** buffer, int32_t* capacity) noexcept;

// Looks for the key (its first 255 characters, compared ignoring ASCII letter case) in the
// memo of field i, from the current record (record 1 when there is none) on in record-number
// order, deleted records included; the active index and the filter play no part. 0 when found
// (that record is current), 3 when no record's memo holds it (the record buffer is then blank
// and the current record is the last one searched), -1 with the last error.
int16_t SearchMemo(int16_t field, const char* key) noexcept;

}  // namespace tarnwick
