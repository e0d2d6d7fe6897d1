// Parses a whole .tws script into statements. Statements are one per line; 'if' and 'repeat'
// blocks run to their 'end if' / 'end repeat'.
#pragma once

#include <string_view>

#include "embedding/plugin_message_table.h"
#include "script/syntax_tree.h"

namespace tarnwick::script {

// Throws ScriptError with the line of the first error; `incomplete` is set when the text ends
// inside a block. The xtra's name and its handlers come from `table`, which must outlive the
// script.
Script ParseScript(std::string_view source, const MessageTable& table);

// Limits that keep a hostile script from exhausting the stack of the parser or interpreter.
inline constexpr int kMaxExpressionDepth = 1000;
inline constexpr int kMaxNesting = 200;

}  // namespace tarnwick::script
