// Values as the strict record commands take them: a text is stored into a field only when the
// field can hold it as it is, so that what was given reads back the same. (The classic text
// form of command 30 cuts what does not fit; this is the other rule.)
//
//   C  the text, at most the field's length; blanks fill the rest
//   N  blanks, or a decimal number: an optional sign, digits, an optional point and digits
//      (".5" and "5." are numbers); more decimals than the field's are rounded half away from
//      zero, as dBASE does; the result, right-aligned, must fit the field's width
//   D  blanks, YYYYMMDD, or YYYY-MM-DD, of a day that exists
//   L  T t Y y (true), F f N n (false), ? (unknown) or blanks (not set)
//   M  not stored here: memo texts go to the memo file
#pragma once

#include <cstdint>

#include "table/table_slot.h"

namespace tarnwick {

// Stores `length` bytes of `text` into `field`'s bytes in `record` (a record image of the
// field's table). 0, or kValueDoesNotFit with the record image's field left unchanged.
int16_t StoreStrictValue(const FieldDescriptor& field, char* record, const char* text,
                         int32_t length) noexcept;

}  // namespace tarnwick
