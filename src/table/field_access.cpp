#include "table/field_access.h"

#include <cstring>

#include "table/table_slot.h"
#include "util/collation.h"
#include "util/date.h"

namespace tarnwick {

namespace {

constexpr int kNameLength = 10;

// The field's descriptor in the current table, or nullptr (no table, index out of range).
FieldDescriptor* Field(int16_t i) {
  TableSlot* table = CurrentTable();
  if (table == nullptr || i < 0 || i >= table->fieldCount) return nullptr;
  return &table->fields[i];
}

}  // namespace

int16_t FieldCount() noexcept {
  TableSlot* table = CurrentTable();
  return table == nullptr ? -1 : table->fieldCount;
}

int16_t FieldIndexOfNumber(int16_t number) noexcept {
  int16_t count = FieldCount();
  return number < 1 || number > count ? -1 : static_cast<int16_t>(number - 1);
}

int16_t FindField(const char* name) noexcept {
  return FindTableField(CurrentTable(), name);
}

int16_t FindTableField(const TableSlot* table, const char* name) noexcept {
  if (table == nullptr || name == nullptr) return -1;
  char wanted[kNameLength + 1];
  size_t length = strnlen(name, kNameLength);
  std::memcpy(wanted, name, length);
  wanted[length] = 0;
  UpperText(wanted);
  // The name ends at its first blank: "AMOUNT " finds AMOUNT.
  size_t compared = 0;
  while (compared < length && wanted[compared] != ' ' && wanted[compared] != 0)
    ++compared;
  if (compared == 0) return -1;
  for (int16_t i = 0; i < table->fieldCount; ++i) {
    const char* stored = table->fields[i].name;
    if (std::memcmp(stored, wanted, compared) != 0) continue;
    // A name of 10 characters matches on its whole length; a shorter one must end where the
    // stored name ends.
    if (compared == kNameLength || stored[compared] == ' ' || stored[compared] == 0) return i;
  }
  return -1;
}

const FieldDescriptor* FieldInfo(int16_t i) noexcept {
  return Field(i);
}

char* FieldPointer(int16_t i) noexcept {
  FieldDescriptor* field = Field(i);
  return field == nullptr ? nullptr : WorkingRecord(CurrentTable()) + field->offset;
}

char FieldType(int16_t i) noexcept {
  FieldDescriptor* field = Field(i);
  return field == nullptr ? 0 : field->type;
}

int16_t FieldLength(int16_t i) noexcept {
  FieldDescriptor* field = Field(i);
  return field == nullptr ? -1 : field->length;
}

const char* FieldText(int16_t i, char* out) noexcept {
  const char* bytes = FieldPointer(i);
  if (bytes == nullptr) return nullptr;
  size_t length = static_cast<size_t>(FieldLength(i));
  if (length > kFieldTextSize - 1) length = kFieldTextSize - 1;
  std::memcpy(out, bytes, length);
  out[length] = 0;
  return out;
}

void PutFieldValue(int16_t i, const char* text) noexcept {
  // The descriptor is looked up once: every record write puts each of its fields.
  const FieldDescriptor* field = Field(i);
  if (field == nullptr || text == nullptr) return;
  char* bytes = WorkingRecord(CurrentTable()) + field->offset;
  const size_t length = static_cast<size_t>(field->length);
  const size_t textLength = strnlen(text, length + 1);
  switch (field->type) {
    case 'C':
      std::memset(bytes, ' ', length);
      std::memcpy(bytes, text, textLength < length ? textLength : length);
      break;
    case 'D': {
      std::memset(bytes, ' ', length);
      const size_t shorter = textLength < length ? textLength : length;
      double day = 0;
      if (shorter == 8 && DateToDayNumber(text, &day) == 0) std::memcpy(bytes, text, 8);
      break;
    }
    case 'N':
      // The caller formats the number to the field's width. A shorter text is put at the
      // right end with blanks before it, the way numbers stand in dBASE fields, so that the
      // field reads back as the same number everywhere and never from past the text's end.
      if (textLength >= length) {
        std::memcpy(bytes, text, length);
      } else {
        std::memset(bytes, ' ', length - textLength);
        std::memcpy(bytes + (length - textLength), text, textLength);
      }
      break;
    default:
      break;  // logical fields take a flag (PutLogicalValue); memo fields their memo
  }
}

void PutLogicalValue(int16_t i, int16_t flag) noexcept {
  char* bytes = FieldPointer(i);
  if (bytes == nullptr || FieldType(i) != 'L') return;
  bytes[0] = flag != 0 ? 'T' : 'F';
}

}  // namespace tarnwick
