// The form in which 'put' prints a value: numbers as text, <Void>, lists, <Object Tarnwick>,
// and strings as a script expression that evaluates to exactly that string.
#pragma once

#include <string>

#include "embedding/embedded_host.h"

namespace tarnwick::script {

// A string as a literal expression: printable bytes (32 to 126 other than '"') inside quotes,
// every other byte as QUOTE, RETURN, TAB or numToChar(N), joined by " & ".
std::string StringLiteralForm(const std::string& text);

// The whole line 'put' writes, without the leading "-- ".
std::string PutForm(const Value& value);

}  // namespace tarnwick::script
