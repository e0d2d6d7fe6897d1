// The fourteen functions of the expression language.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "expr/evaluation.h"
#include "expr/expression_codes.h"
#include "storage/engine_variables.h"
#include "table/record_storage.h"
#include "table/table_slot.h"
#include "util/collation.h"
#include "util/date.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// A function needs this much room at its position before its arguments are evaluated.
constexpr int32_t kFunctionRoom = 10;
constexpr int32_t kDateLength = 8;
constexpr int32_t kTimeLength = 8;
constexpr int32_t kDefaultStrWidth = 10;
constexpr int32_t kDefaultStrDecimals = 2;
constexpr int32_t kMaxStrWidth = 128;  // the widest text RealToFixedText writes
// Whole-number arguments are cut to this magnitude before they are made integers.
constexpr double kWholeNumberLimit = 1.0E9;

// The first three arguments: the third (and every one after it) at d, the second after it,
// the first after the second. An argument that is not there has type 0 and length 0.
struct Arguments {
  Value first;
  Value second;
  Value third;
};

bool EvaluateArguments(Evaluation& e, int32_t d, Arguments* a) {
  int32_t remaining = *e.code++;
  a->first = a->second = a->third = Value{0, d, 0};
  for (; remaining > 2; --remaining) {
    if (!EvaluateItem(e, d, &a->third)) return false;  // later ones are overwritten
  }
  int32_t position = d + a->third.length;
  if (remaining == 2) {
    if (!EvaluateItem(e, position, &a->second)) return false;
    position += a->second.length;
  }
  if (remaining >= 1 && !EvaluateItem(e, position, &a->first)) return false;
  return true;
}

// A numeric argument cut to a whole number toward zero.
int32_t WholeNumber(const Evaluation& e, const Value& value) {
  double real = std::trunc(ValueToReal(e, value));
  real = std::clamp(real, -kWholeNumberLimit, kWholeNumberLimit);
  return static_cast<int32_t>(real);
}

// The value's bytes moved to d as the result, with a type of their own.
bool Result(Evaluation& e, int32_t d, const Value& from, char type, int32_t offset, int32_t length,
            Value* v) {
  std::memmove(e.area + d, e.area + from.position + offset, static_cast<size_t>(length));
  *v = Value{type, d, length};
  return true;
}

// UpperText works on NUL-terminated texts; a value is a counted run of bytes that may hold
// NULs of its own and has no room for a terminator at the end of the area.
void UpperBytes(uint8_t* bytes, int32_t length) {
  constexpr int32_t kChunk = 256;
  char chunk[kChunk + 1];
  for (int32_t done = 0; done < length;) {
    const int32_t n = std::min(kChunk, length - done);
    std::memcpy(chunk, bytes + done, static_cast<size_t>(n));
    chunk[n] = 0;
    for (int32_t i = 0; i < n; i += static_cast<int32_t>(std::strlen(chunk + i)) + 1)
      UpperText(chunk + i);
    std::memcpy(bytes + done, chunk, static_cast<size_t>(n));
    done += n;
  }
}

bool Str(Evaluation& e, int32_t d, const Arguments& a, Value* v) {
  if (a.first.type != 'N' || (a.second.type != 0 && a.second.type != 'N') ||
      (a.third.type != 0 && a.third.type != 'N')) {
    return EvaluationFails(kWrongType);
  }
  int32_t width = a.second.type != 0 ? WholeNumber(e, a.second) : kDefaultStrWidth;
  int32_t decimals = a.third.type != 0 ? WholeNumber(e, a.third) : kDefaultStrDecimals;
  // Widths outside what a fixed text can have are brought to its nearest end: below 1 an
  // empty text, above 128 a text of 128 characters.
  width = std::clamp(width, 0, kMaxStrWidth);
  decimals = std::clamp(decimals, -1, kMaxStrWidth);
  if (Room(d) < width) return EvaluationFails(kExpressionTooLarge);
  char text[kFixedTextSize];
  RealToFixedText(ValueToReal(e, a.first), static_cast<int16_t>(width),
                  static_cast<int16_t>(decimals), text);
  std::memcpy(e.area + d, text, static_cast<size_t>(width));
  *v = Value{'C', d, width};
  return true;
}

bool Substr(Evaluation& e, int32_t d, const Arguments& a, Value* v) {
  if (a.first.type != 'C' || a.second.type != 'N' || a.third.type != 'N') {
    return EvaluationFails(kWrongType);
  }
  const int32_t n = a.first.length;
  int32_t start = WholeNumber(e, a.second);
  int32_t count = WholeNumber(e, a.third);
  // An empty text or a count below 1 gives an empty text (a start clamped into an empty text
  // would otherwise point before it).
  if (n == 0 || count < 1) return Result(e, d, a.first, 'C', 0, 0, v);
  start = std::clamp(start, 1, n);
  count = std::min(count, n + 1 - start);
  return Result(e, d, a.first, 'C', start - 1, count, v);
}

bool Iif(Evaluation& e, int32_t d, const Arguments& a, Value* v) {
  if (a.first.type != 'L' || a.second.type == 0 || a.second.type != a.third.type) {
    return EvaluationFails(kWrongType);
  }
  const Value& chosen = LogicalValue(e, a.first) != 0 ? a.second : a.third;
  return Result(e, d, chosen, chosen.type, 0, chosen.length, v);
}

bool RecordFunction(Evaluation& e, uint8_t code, int32_t d, Value* v) {
  if (e.tableSlot == nullptr) return EvaluationFails(kNoCurrentTable);
  switch (code) {
    case kRecnoFunction:
      return WriteReal(e, d, e.tableSlot->currentRecord, v);
    case kReccountFunction: {
      int32_t count = TableRecordCount(e.table);
      if (count < 0) return false;  // its code is recorded
      return WriteReal(e, d, count, v);
    }
    case kDeletedFunction:
      return WriteLogical(e, d, e.record[0] == '*', v);
    default:  // DEL
      e.area[d] = static_cast<uint8_t>(e.record[0]);
      *v = Value{'C', d, 1};
      return true;
  }
}

}  // namespace

bool EvaluateFunction(Evaluation& e, uint8_t code, int32_t d, Value* v) {
  if (Room(d) < kFunctionRoom) return EvaluationFails(kExpressionTooLarge);
  Arguments a;
  if (!EvaluateArguments(e, d, &a)) return false;
  char* out = reinterpret_cast<char*>(e.area + d);
  switch (code) {
    case kDateFunction:
      TodayText(out);
      *v = Value{'D', d, kDateLength};
      return true;
    case kTimeFunction:
      NowTimeText(out);
      *v = Value{'C', d, kTimeLength};
      return true;
    case kDtocFunction:
    case kDtosFunction:
      if (a.first.type != 'D') return EvaluationFails(kWrongType);
      return Result(e, d, a.first, 'C', 0, a.first.length, v);
    case kCtodFunction: {
      // The first eight characters, not checked as a date; a shorter text is filled with
      // blanks, so CTOD('') is the blank date.
      if (a.first.type != 'C') return EvaluationFails(kWrongType);
      const int32_t n = std::min(a.first.length, kDateLength);
      Result(e, d, a.first, 'D', 0, n, v);
      std::memset(out + n, ' ', static_cast<size_t>(kDateLength - n));
      v->length = kDateLength;
      return true;
    }
    case kRecnoFunction:
    case kReccountFunction:
    case kDeletedFunction:
    case kDelFunction:
      return RecordFunction(e, code, d, v);
    case kValFunction:
      if (a.first.type != 'C') return EvaluationFails(kWrongType);
      return WriteReal(e, d, ValueToReal(e, a.first), v);
    case kStrFunction:
      return Str(e, d, a, v);
    case kSubstrFunction:
      return Substr(e, d, a, v);
    case kIifFunction:
      return Iif(e, d, a, v);
    default:  // UPPER
      if (a.first.type != 'C') return EvaluationFails(kWrongType);
      Result(e, d, a.first, 'C', 0, a.first.length, v);
      UpperBytes(e.area + d, a.first.length);
      return true;
  }
}

}  // namespace tarnwick
