// The host's reading of a plug-in's message table: the xtra's name, handler selectors in line
// order, global handlers, and the number of arguments each takes.
#include "embedding/plugin_message_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(MessageTableTest, TheEnginesTable) {
  const char text[] =
      "xtra Tarnwick\n"
      "new object me\n"
      "forget object me\n"
      "getv object me --> any\n"
      "setv object me, any object\n"
      "-- TWXtra --\n"
      "*Tarnwick * -- Tarnwick entry call\n";
  MessageTable table;
  std::string error;
  ASSERT_TRUE(ParseMessageTable(text, &table, &error)) << error;
  EXPECT_EQ(table.xtraName, "Tarnwick");
  struct Expected {
    const char* name;
    int32_t selector;
    bool global;
    int minArgs;
    int maxArgs;
  };
  const Expected expected[] = {
      {"new", 0, false, 1, 1},  {"forget", 1, false, 1, 1},   {"getv", 2, false, 1, 1},
      {"setv", 3, false, 2, 2}, {"Tarnwick", 4, true, 0, -1},
  };
  ASSERT_EQ(table.handlers.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const MessageHandler& handler = table.handlers[i];
    EXPECT_EQ(handler.name, expected[i].name);
    EXPECT_EQ(handler.selector, expected[i].selector);
    EXPECT_EQ(handler.global, expected[i].global);
    EXPECT_EQ(handler.minArgs, expected[i].minArgs);
    EXPECT_EQ(handler.maxArgs, expected[i].maxArgs);
  }
  EXPECT_EQ(table.Find("TARNWICK"), &table.handlers[4]);
  EXPECT_EQ(table.FirstGlobal(), &table.handlers[4]);
  EXPECT_EQ(table.FindMethod("GetV"), &table.handlers[2]);
  EXPECT_EQ(table.FindMethod("Tarnwick"), nullptr);  // a global handler is no method
  EXPECT_EQ(table.Find("numToChar"), nullptr);
}

TEST(MessageTableTest, OtherLayouts) {
  // Carriage returns, blank and indented lines, a global handler with named parameters, a
  // method taking any number after its first, and a "* name" with a blank after the star.
  const char text[] =
      "  -- a leading comment\r\n"
      "xtra Other Name\r\n"
      "\r\n"
      "   open object me, string path\r\n"
      "*sum integer a, integer b\r\n"
      "log object me, *\r\n"
      "* Version\r\n";
  MessageTable table;
  std::string error;
  ASSERT_TRUE(ParseMessageTable(text, &table, &error)) << error;
  EXPECT_EQ(table.xtraName, "Other Name");
  ASSERT_EQ(table.handlers.size(), 4u);
  EXPECT_EQ(table.handlers[0].name, "open");
  EXPECT_EQ(table.handlers[0].selector, 0);
  EXPECT_EQ(table.handlers[0].maxArgs, 2);
  EXPECT_EQ(table.handlers[1].name, "sum");
  EXPECT_TRUE(table.handlers[1].global);
  EXPECT_EQ(table.handlers[1].minArgs, 2);
  EXPECT_EQ(table.handlers[1].maxArgs, 2);
  EXPECT_EQ(table.handlers[2].minArgs, 1);
  EXPECT_EQ(table.handlers[2].maxArgs, -1);
  EXPECT_EQ(table.handlers[3].name, "Version");
  EXPECT_TRUE(table.handlers[3].global);
  EXPECT_EQ(table.handlers[3].selector, 3);
  EXPECT_EQ(table.handlers[3].maxArgs, 0);
}

TEST(MessageTableTest, UnusableTables) {
  const char* const texts[] = {
      "",
      "-- only a comment\n",
      "new object me\n*Tarnwick *\n",  // no xtra line
      "xtra \n",                       // no name after it
      "xtra X\n*\n",                   // a global handler without a name
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    MessageTable table;
    std::string error;
    EXPECT_FALSE(ParseMessageTable(text, &table, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tarnwick
