// What the last error was, beside its code. A code such as -120 stands for several failures;
// the site that fails can say which one happened, the file or operand it concerned and the
// system's error number, and the line a script or a program shows is made from that:
//
//   -120: cannot open table file "PEOPLE.DBF": No such file or directory
//
// The cause lives beside the engine's state record (host/engine_state.cpp), which `engine.cause`
// names, so it is read in the call after the failing one (command 1003), and every call that
// restores the state forgets it first. A cause
// explains the last error only while that error keeps its code: recording another code without
// a cause forgets it, and a cause never outlives the code it was recorded with.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int32_t kCauseTextSize = 480;
// The longest quoted text (a path, an operand, a key) a cause holds; longer ones end in "...".
inline constexpr int32_t kCauseSubjectSize = 160;

struct ErrorCause {
  int16_t code = 0;         // the last error the words explain; 0 when they explain nothing
  int32_t systemError = 0;  // the system's error number behind the failure, 0 for none
  int32_t length = 0;
  char text[kCauseTextSize] = {};  // the words, without the code
};

// The last error becomes `code`, explained by `words` (a fixed text of the failing site: "cannot
// open", "duplicate key"); answers `code`. Without a state record (engine.cause null) only the
// code is recorded.
int16_t RecordCause(int16_t code, const char* words) noexcept;
// Adds to the cause just recorded: words (" in index"), a quoted text (` "PEOPLE.DBF"`, the
// first `length` bytes of `text`), the system's error number (its text follows the words). They
// do nothing when the last error has no cause.
void AddCauseWords(const char* words) noexcept;
void AddCauseQuoted(const char* text, int32_t length) noexcept;
void AddCauseQuoted(const char* text) noexcept;
void AddCauseSystemError(int32_t number) noexcept;
// A cause for a failed file call: `words` and the quoted path, with the error number the
// platform took when the call failed.
int16_t RecordFileCause(int16_t code, const char* words, const char* path) noexcept;

// The cause that explains `code`, or nullptr.
const ErrorCause* CauseOf(int16_t code) noexcept;
// The line for status `code`: "CODE: WORDS[: SYSTEM TEXT]" from `cause` (CauseOf(code), or
// nullptr), else "CODE: MEANING" from the table of status codes; "" for a status that is no
// error. Answers the length written (cut to fit `size`, terminator included).
int32_t DescribeError(int16_t code, const ErrorCause* cause, char* out, int32_t size) noexcept;

// Every call starts with no cause (its error is cleared with it).
void ClearCause() noexcept;

}  // namespace tarnwick
