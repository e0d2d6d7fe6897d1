/*
 * Parses a message table line by line into handlers and looks them up by name. ParseMessageTable
 * cuts comments, splits off the first word and gives the rest to CountParameters, numbering the
 * handlers in the order they appear. That numbering is the link between a name and its selector,
 * so skipped lines must not use up a number.
 */
#include "embedding/plugin_message_table.h"

namespace tarnwick {

namespace {

// Folds only A to Z, whatever the locale; other bytes, UTF-8 included, must match exactly.
char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
  // The carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The first word of `text` (up to a blank); the rest, trimmed, goes to *rest.
std::string_view FirstWord(std::string_view text, std::string_view* rest) {
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end]))
    ++end;
  *rest = Trim(text.substr(end));
  return text.substr(0, end);
}

// Counts the comma-separated parameters of a handler line into min and max.
void CountParameters(std::string_view parameters, MessageHandler* handler) {
  // "object me, any object" gives 2 and 2; "object me, *" gives 1 and -1. Empty places between
  // commas are not counted.
  handler->minArgs = 0;
  handler->maxArgs = 0;
  while (!parameters.empty()) {
    size_t comma = parameters.find(',');
    std::string_view parameter = Trim(parameters.substr(0, comma));
    if (parameter == "*") {
      // The minimum keeps the parameters counted before the star, and whatever follows the star is
      // ignored.
      handler->maxArgs = -1;
      return;
    }
    if (!parameter.empty()) {
      ++handler->minArgs;
      ++handler->maxArgs;
    }
    if (comma == std::string_view::npos) break;
    parameters.remove_prefix(comma + 1);
  }
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

const MessageHandler* MessageTable::Find(std::string_view name) const noexcept {
  // With duplicate names the first one declared wins.
  for (const MessageHandler& handler : handlers) {
    if (SameName(handler.name, name)) return &handler;
  }
  return nullptr;
}

const MessageHandler* MessageTable::FindMethod(std::string_view name) const noexcept {
  const MessageHandler* handler = Find(name);
  return handler != nullptr && !handler->global ? handler : nullptr;
}

const MessageHandler* MessageTable::FirstGlobal() const noexcept {
  for (const MessageHandler& handler : handlers) {
    if (handler.global) return &handler;
  }
  return nullptr;
}

bool ParseMessageTable(std::string_view text, MessageTable* table, std::string* error) {
  *table = MessageTable();
  int32_t selector = 0;
  int lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline uses up the whole text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    size_t comment = line.find("--");
    line = Trim(line.substr(0, comment));
    if (line.empty()) continue;
    std::string_view rest;
    std::string_view word = FirstWord(line, &rest);
    // An xtra line takes no selector, and a later one replaces the name.
    if (SameName(word, "xtra")) {
      table->xtraName.assign(rest);
      continue;
    }
    MessageHandler handler;
    // Blank and comment lines have been skipped by now, so only handler lines advance the
    // selector.
    handler.selector = selector++;
    if (word.front() == '*') {
      handler.global = true;
      word.remove_prefix(1);
      // "* Name" with a blank after the star is read the same way.
      if (word.empty()) word = FirstWord(rest, &rest);
    }
    if (word.empty()) {
      *error = "message table line " + std::to_string(lineNumber) + " declares no handler name";
      return false;
    }
    handler.name.assign(word);
    CountParameters(rest, &handler);
    table->handlers.push_back(std::move(handler));
  }
  if (table->xtraName.empty()) {
    *error = "the message table names no xtra (no \"xtra NAME\" line)";
    return false;
  }
  return true;
}

}  // namespace tarnwick
