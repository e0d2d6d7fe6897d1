// The value of one field of a record, read from its bytes by the field's type, for every type
// the variants hold: C N F D L M I Y T B G and the rest. A value that its type cannot hold (a
// date "20231340", a number "12a4xyz.00", a logical "X", a memo pointer past the memo file)
// is a fault, told in words, never a guess.
#pragma once

#include <string>
#include <string_view>

#include "table_tools/memo_file.h"
#include "table_tools/table_files.h"
#include "table_tools/table_variant.h"

namespace tarnwick::tool {

enum class ValueKind {
  kText,    // text: bytes in the table's code page (character fields, memos)
  kNumber,  // text: a JSON number
  kTrue,
  kFalse,
  kDate,      // text: CCYYMMDD
  kDateTime,  // text: YYYY-MM-DDTHH:MM:SS, with .mmm when there are milliseconds
  kNull,      // blank, overflow stars, a Visual FoxPro null; text: what CSV shows
};

struct FieldValue {
  ValueKind kind = ValueKind::kNull;
  std::string text;   // as the text form and CSV show it
  std::string fault;  // not empty when the bytes hold no value of the field's type
};

// Where the memo fields' texts are read: the memo file (null when the table has none open).
struct MemoSource {
  MemoFile* file = nullptr;
  const TableVariant* variant = nullptr;
};

// Fields the reader does not show: Visual FoxPro's _NullFlags.
bool IsHiddenField(const FieldDescriptor& field);

// True for the types whose value is a memo in the memo file.
bool IsMemoField(const FieldDescriptor& field, const TableVariant& variant);

// The value of `field` in `bytes` (its field's bytes, `field.length` of them).
FieldValue ReadFieldValue(const FieldDescriptor& field, std::string_view bytes,
                          const MemoSource& memos);

}  // namespace tarnwick::tool
