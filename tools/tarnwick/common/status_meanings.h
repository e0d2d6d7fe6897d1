// The meaning of each engine status code, in the words of docs/status-codes.md (the table is
// generated from that page at build time).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::script {

// The meaning of `code`; "" for a positive code or one the page does not list.
std::string_view StatusMeaning(int code);

// The status text of a call (gDBErrorFlag) read as a code; false when it is no whole number.
bool ParseStatus(std::string_view text, int* code);

// "CODE: meaning" for a negative code, for the lines the program prints after a failure;
// "CODE" alone when the page has no meaning for it.
std::string DescribeStatus(int code);

// The arguments of the engine call that answers its own line for status `code` (command 1003:
// the cause the engine recorded, "-120: cannot open table file "A.DBF": No such file or
// directory", else the code and its meaning).
std::vector<std::string> ErrorTextCall(int code);
// The line to show for status `code`: the engine's answer to ErrorTextCall when it gave one
// (every negative code), else DescribeStatus.
std::string FailureLine(int code, const std::string& engineLine);

}  // namespace tarnwick::script
