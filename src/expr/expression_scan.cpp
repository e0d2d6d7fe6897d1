/*
 * Turns pieces of NUL-terminated expression text into positions, word kinds and the one-byte codes
 * that the evaluator later switches on. ScanOperator moves the caller's position itself; the other
 * scans return a position, a length or a code and leave the moving to the caller. Nothing is kept
 * between calls, and the tables are constant, so the calls may come in whatever order the grammar
 * needs.
 */
#include "expr/expression_scan.h"

#include <cstring>

#include "expr/expression_codes.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

// Operator words are matched over their own length without regard to (ASCII) letter case.
bool MatchesWordIgnoringCase(const char* text, const char* word) {
  // Only the text is folded, so `word` must be given in upper case.
  for (size_t i = 0; word[i] != 0; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;  // a NUL in the text never matches a letter or a point
  }
  return true;
}

struct FunctionName {
  const char* name;
  uint8_t code;
};

constexpr FunctionName kFunctions[] = {
    {"DATE", kDateFunction},   {"DTOC", kDtocFunction},         {"CTOD", kCtodFunction},
    {"RECNO", kRecnoFunction}, {"RECCOUNT", kReccountFunction}, {"TIME", kTimeFunction},
    {"STR", kStrFunction},     {"VAL", kValFunction},           {"SUBSTR", kSubstrFunction},
    {"IIF", kIifFunction},     {"DELETED", kDeletedFunction},   {"DEL", kDelFunction},
    {"UPPER", kUpperFunction}, {"DTOS", kDtosFunction},
};
// Sizes the copy in FindFunctionCode, so a longer name in the table needs a larger value here.
constexpr size_t kLongestFunctionName = 8;  // RECCOUNT

}  // namespace

size_t SkipBlanks(const char* text, size_t pos) {
  while (IsBlank(text[pos]))
    ++pos;
  return pos;
}

size_t RunEnd(const char* text, size_t pos, bool (*inRun)(char)) {
  // The NUL is tested before `inRun` is asked, so a predicate that accepts 0 still cannot run past
  // the text.
  while (text[pos] != 0 && inRun(text[pos]))
    ++pos;
  return pos;
}

// `*pos` is moved past the blanks whatever the outcome, but `*code` is written only for kOperator.
OperatorScan ScanOperator(const char* text, size_t* pos, uint8_t* code) {
  size_t p = SkipBlanks(text, *pos);
  *pos = p;
  const char c = text[p];
  size_t used = 1;
  switch (c) {
    case 0:
    case ')':
    case ',':
      return OperatorScan::kTerminator;
    case '+':
      *code = kAdd;
      break;
    case '-':
      *code = kSubtract;
      break;
    case '/':
      *code = kDivide;
      break;
    case '=':
      *code = kEqual;
      break;
    case '#':
      *code = kNotEqual;
      break;
    case '$':
      *code = kContains;
      break;
    case '^':
      *code = kPower;
      break;
    case '*':
      // Looking one byte ahead stays inside the text, because the byte at p is not the NUL. For
      // "a**b" with p at 1, `used` is 2 and the position becomes 3.
      if (text[p + 1] == '*') {
        *code = kPower;
        used = 2;
      } else {
        *code = kMultiply;
      }
      break;
    case '<':
      if (text[p + 1] == '=') {
        *code = kLessEqual;
        used = 2;
      } else if (text[p + 1] == '>') {
        *code = kNotEqual;
        used = 2;
      } else {
        *code = kLess;
      }
      break;
    case '>':
      if (text[p + 1] == '=') {
        *code = kGreaterEqual;
        used = 2;
      } else {
        *code = kGreater;
      }
      break;
    case '.':
      if (MatchesWordIgnoringCase(text + p, ".AND.")) {
        *code = kAnd;
        used = 5;
      } else if (MatchesWordIgnoringCase(text + p, ".OR.")) {
        *code = kOr;
        used = 4;
      } else if (MatchesWordIgnoringCase(text + p, ".NOT.")) {
        *code = kNot;
        used = 5;
      } else {
        return OperatorScan::kUnknown;
      }
      break;
    default:
      return OperatorScan::kUnknown;
  }
  *pos = p + used;
  return OperatorScan::kOperator;
}

PointWord MatchPointWord(const char* text, size_t* length) {
  // The words are at most seven bytes long (".FALSE."); the copy is upper-cased with the
  // engine's case mapping, as names are.
  char copy[8];
  size_t n = 0;
  // Stopping at the NUL keeps a short text from being read past its end.
  while (n < 7 && text[n] != 0) {
    copy[n] = text[n];
    ++n;
  }
  copy[n] = 0;
  UpperText(copy);
  struct Word {
    const char* word;
    PointWord kind;
  };
  static constexpr Word kWords[] = {{".TRUE.", PointWord::kTrue},
                                    {".FALSE.", PointWord::kFalse},
                                    {".T.", PointWord::kTrue},
                                    {".F.", PointWord::kFalse},
                                    {".NOT.", PointWord::kNot}};
  for (const Word& w : kWords) {
    size_t wordLength = std::strlen(w.word);
    // A prefix match is enough: ".t.=x" is copied as ".T.=X", matches ".T." and gives length 3.
    // `*length` stays untouched when no word matches.
    if (std::strncmp(copy, w.word, wordLength) == 0) {
      *length = wordLength;
      return w.kind;
    }
  }
  return PointWord::kNone;
}

uint8_t FindFunctionCode(const char* name, size_t length) {
  // Must come before the copy, which holds eight bytes and a NUL.
  if (length == 0 || length > kLongestFunctionName) return 0;
  char copy[kLongestFunctionName + 1];
  std::memcpy(copy, name, length);
  copy[length] = 0;
  UpperText(copy);
  for (const FunctionName& f : kFunctions) {
    // Equal lengths are required, so "DEL" does not match "DELETED", nor "DELE" either of them.
    if (std::strlen(f.name) == length && std::memcmp(copy, f.name, length) == 0) return f.code;
  }
  return 0;
}

}  // namespace tarnwick
