// Numbers and logical values in the work area.
#include <cmath>
#include <cstring>

#include "expr/evaluation.h"
#include "storage/engine_variables.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// Numbers travel as text; no numeral or computed number is longer than this.
constexpr int32_t kMaxNumberText = 255;

}  // namespace

bool EvaluationFails(int16_t code) {
  RecordError(code);
  return false;
}

double ValueToReal(const Evaluation& e, const Value& value) {
  char text[kMaxNumberText + 1];
  int32_t n = value.length < kMaxNumberText ? value.length : kMaxNumberText;
  std::memcpy(text, e.area + value.position, static_cast<size_t>(n));
  text[n] = 0;
  return TextToReal(text);
}

bool WriteReal(Evaluation& e, int32_t d, double number, Value* v) {
  // Infinity and NaN have no number text; a number of 1.0E248 and more has one too long for
  // any numeral.
  if (!std::isfinite(number)) return EvaluationFails(kExpressionTooLarge);
  char text[kMaxNumberText + 1];
  int32_t n = RealToNumberText(number, text, kMaxNumberText + 1);
  if (n < 0 || n > Room(d)) return EvaluationFails(kExpressionTooLarge);
  std::memcpy(e.area + d, text, static_cast<size_t>(n));
  *v = Value{'N', d, n};
  return true;
}

bool WriteLogical(Evaluation& e, int32_t d, bool flag, Value* v) {
  if (Room(d) < 2) return EvaluationFails(kExpressionTooLarge);
  int16_t word = flag ? 1 : 0;
  std::memcpy(e.area + d, &word, sizeof word);
  *v = Value{'L', d, 2};
  return true;
}

int16_t LogicalValue(const Evaluation& e, const Value& value) {
  int16_t word;
  std::memcpy(&word, e.area + value.position, sizeof word);
  return word;
}

}  // namespace tarnwick
