// The host's reading of a plug-in's message table: the text that declares the xtra's name and
// the handlers scripts may call. Each handler line gets the next selector (counting from 0,
// comment lines skipped); a line starting with "*" declares a global handler, any other an
// instance method whose first parameter is the object itself.
//
//   xtra Tarnwick                          the xtra's name, as in new(xtra "Tarnwick")
//   new object me                          method "new", one parameter (me): selector 0
//   setv object me, any object             method "setv", two parameters: selector 3
//   -- TWXtra --                           a comment: no selector
//   *Tarnwick * -- Tarnwick entry call     global handler, any number of arguments
//
// A parameter written "*" stands for any number of further arguments; "--" starts a comment
// (which also cuts off a "--> type" result declaration).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct MessageHandler {
  std::string name;  // as written in the table
  int32_t selector = 0;
  bool global = false;  // a global handler; otherwise an instance method
  // Script arguments, the object included for a method; maxArgs -1 for any number.
  int minArgs = 0;
  int maxArgs = 0;
};

struct MessageTable {
  std::string xtraName;
  std::vector<MessageHandler> handlers;

  // The handler of that name, compared without regard to ASCII case; null when none.
  const MessageHandler* Find(std::string_view name) const noexcept;
  // The instance method of that name; null when there is none (or it is a global handler).
  const MessageHandler* FindMethod(std::string_view name) const noexcept;
  // The first global handler; null when the table declares none.
  const MessageHandler* FirstGlobal() const noexcept;
};

// False with a reason in *error when the text declares no xtra name or a handler line has no
// name.
bool ParseMessageTable(std::string_view text, MessageTable* table, std::string* error);

// Compares two names without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) noexcept;

}  // namespace tarnwick
