// The window's display modes (.mode): plain and literal are the script forms of 'put' (texts as
// they are, or as literals); column, csv, json and line are for reading records, and a value
// 'put' prints in them follows suit.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::script {

enum class DisplayMode { kPlain, kLiteral, kColumn, kCsv, kJson, kLine };

// The mode a .mode argument names; false for none.
bool ParseDisplayMode(const std::string& name, DisplayMode* mode);

// The names .mode takes, in the order .help lists them.
const std::vector<std::string>& DisplayModeNames();

}  // namespace tarnwick::script
