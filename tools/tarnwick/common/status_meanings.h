// The meaning of each engine status code, in the words of docs/status-codes.md (the table is
// generated from that page at build time).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::script {

// The meaning of `code`; "" for a positive code or one the page does not list.
std::string_view StatusMeaning(int code);

// The status text of a call (gDBErrorFlag) read as a code; false when it is no whole number.
bool ParseStatus(std::string_view text, int* code);

// "CODE: meaning" for a negative code, for the lines the program prints after a failure;
// "CODE" alone when the page has no meaning for it.
std::string DescribeStatus(int code);

}  // namespace tarnwick::script
