/*
 * Checks the public command list against the dispatcher's table in both directions: each listed
 * number is looked up, then a number range is scanned for unlisted entries.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/command_table.h"
#include "tarnwick/commands.h"

namespace tarnwick {
namespace {

struct Listed {
  const char* name;
  int16_t number;
};

constexpr Listed kListed[] = {
#define TARNWICK_LISTED(name, number) {#name, number},
    TARNWICK_COMMANDS(TARNWICK_LISTED)
#undef TARNWICK_LISTED
};

// The public list and the dispatcher's table name the same commands by the same numbers.
TEST(CommandNumbers, ThePublicListIsTheDispatchersTable) {
  std::set<int16_t> listed;
  for (const Listed& command : kListed) {
    const CommandEntry* entry = FindCommand(command.number);
    // Ends the test on a null entry, which the next line would dereference.
    ASSERT_NE(entry, nullptr) << command.name;
    EXPECT_EQ(std::string(entry->name), std::string("Cmd") + command.name);
    listed.insert(command.number);
  }
  // The scan covers 0 to 1099 only, so a command numbered higher needs a larger bound.
  for (int16_t number = 0; number <= 1099; ++number) {
    if (FindCommand(number) != nullptr) {
      EXPECT_TRUE(listed.count(number)) << number;
    }
  }
}

TEST(CommandNumbers, TheEnumCarriesTheNumbers) {
  // Written as literals, so renumbering either command fails here.
  EXPECT_EQ(static_cast<int16_t>(Command::kPutRecord), 30);
  EXPECT_EQ(static_cast<int16_t>(Command::kSetHostGlobal), 202);
}

}  // namespace
}  // namespace tarnwick
