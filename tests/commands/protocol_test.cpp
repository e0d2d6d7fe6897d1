#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/result.h"
#include "storage/block.h"
#include "test_support.h"

namespace tarnwick {
namespace {

TEST(NumberToText, DecimalWithoutFillOrPlus) {
  const struct {
    int32_t n;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-7, "-7"},
               {32767, "32767"},
               {-240, "-240"},
               {INT32_MAX, "2147483647"},
               {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    char text[kNumberTextSize];
    int length = NumberToText(c.n, text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
  }
}

TEST(ParseLong, BlanksSignDigitsAndNothingElse) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},
               {"abc", 0},
               {" 3", 3},
               {"3abc", 3},
               {"\t\n 12", 12},
               {"+42", 42},
               {"-5", -5},
               {"010", 10},
               {"0x1F", 0},
               {"- 5", 0},
               {"65537", 65537},
               {"2147483647", INT32_MAX},
               {"2147483648", INT32_MIN},
               {"4294967297", 1},
               {"-2147483648", INT32_MIN}};
  for (const auto& c : cases)
    EXPECT_EQ(ParseLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(TrimFieldText, ByType) {
  const struct {
    const char* text;
    char type;
    const char* trimmed;
  } cases[] = {{"JONES   ", 'C', "JONES"}, {"  12.50", 'N', "12.50"}, {"  x  ", 'D', "  x  "},
               {"    ", 'C', ""},          {"    ", 'N', ""},         {" T", 'L', " T"}};
  for (const auto& c : cases) {
    char buffer[32];
    std::strcpy(buffer, c.text);
    TrimFieldText(buffer, c.type);
    EXPECT_STREQ(buffer, c.trimmed) << c.type << " '" << c.text << "'";
  }
}

// FinishCommand turns an operation's outcome into result and status; the cases run through a
// real call so that the result and gDBErrorFlag are the ones a script sees.
TEST(FinishCommand, OutcomeToResultAndStatus) {
  testing::EngineHost host;
  EXPECT_EQ(host.Call({"49", "abc"}), "ABC");
  EXPECT_EQ(host.Global("gDBErrorFlag"), "0");
  EXPECT_EQ(host.Call({"49"}), "-7");
  EXPECT_EQ(host.Global("gDBErrorFlag"), "-7");
  EXPECT_EQ(host.Call({"1"}), "-1");  // second start: FinishCommand(-1) without a recorded code
  EXPECT_EQ(host.Global("gDBErrorFlag"), "-1");
}

// Short arguments share room inside the call, longer ones get blocks of their own: whatever
// the mix, each argument arrives whole, and the answers short and long come back whole.
TEST(CallArguments, EveryMixOfShortAndLongTexts) {
  testing::EngineHost host;
  const std::string lower400(400, 'q');
  const std::string lower70(70, 'w');
  const std::string upper400(400, 'Q');
  const std::string upper70(70, 'W');
  // Argument 2 alone fills most of the room; the extra arguments behind it go to blocks.
  std::vector<std::string> args = {"49", lower400};
  for (int i = 0; i < 14; ++i)
    args.push_back(std::string(50 + i, static_cast<char>('a' + i)));
  EXPECT_EQ(host.Call(args), upper400);
  EXPECT_EQ(host.Call({"49", lower70}), upper70);  // an answer longer than the inline room
  EXPECT_EQ(host.Call({"49", "x"}), "X");

  // Name in the shared room, value too long for what is left of it, and the other way round.
  const std::string longValue(5000, 'v');
  EXPECT_EQ(host.Call({"202", "gMine", longValue}), "0");
  EXPECT_EQ(host.Call({"201", "gMine"}), longValue);
  const std::string longName = "g" + std::string(600, 'n');
  EXPECT_EQ(host.Call({"202", longName, "short"}), "0");
  EXPECT_EQ(host.Call({"201", longName}), "short");
  EXPECT_EQ(host.Call({"202", "gEmpty", ""}), "0");
  EXPECT_EQ(host.Call({"201", "gEmpty"}), "");
}

TEST(AllocLargestBuffer, StartsAtTheLargestSize) {
  int32_t size = 0;
  char* buffer = AllocLargestBuffer(&size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 32767);
  buffer[size - 1] = 0;
  FreeBlock(buffer);

  // When the largest size cannot be had, the next try asks for 1,024 bytes less.
  FailNthAllocation(1);
  buffer = AllocLargestBuffer(&size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 32767 - 1024);
  FreeBlock(buffer);
}

}  // namespace
}  // namespace tarnwick
