// The batch read (command 1001) along an index of many leaves, against the order the keys give:
// every size of step, both ways, from every kind of position (the top, a go-to, a seek, a single
// skip between batch reads), with deleted records and a filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tarnwick {
namespace {

// Sets (or, for nullptr, removes) an environment variable of this process.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

using testing::EngineHost;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr int kRecords = 1500;

// Keys scattered through the file: record n's key is a permutation of n (1009 is prime).
std::string Key(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05d", (n * 389) % 1009 + (n / 1009) * 1009);
  return text;
}

// The record numbers of an answer of command 1001 ("*" before a deleted one), in order.
std::vector<int> Numbers(const std::string& answer) {
  std::vector<int> numbers;
  size_t at = 0;
  while (at < answer.size()) {
    const size_t end = answer.find('\x1E', at);
    std::string part = answer.substr(at, end - at);
    if (!part.empty() && part[0] == '*') part.erase(0, 1);
    numbers.push_back(std::stoi(part.substr(0, part.find('\x1F'))));
    at = end == std::string::npos ? answer.size() : end + 1;
  }
  return numbers;
}

class BatchWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Call({"33", "w", "2", "NAME,C,10,AGE,N,5,0", "0"}), "1");
    std::string text;
    for (int n = 1; n <= kRecords; ++n)
      text += Key(n) + "\x1F" + std::to_string(n % 10) + "\x1E";
    ASSERT_EQ(host_.Call({"1000", "NAME,AGE", text}), std::to_string(kRecords));
    ASSERT_EQ(host_.Call({"31", "w", "NAME", "0", "0"}), "1");
    // Opened again, as a program that finds the files: the index is read from its file.
    ASSERT_EQ(host_.Call({"6"}), "0");
    ASSERT_EQ(host_.Call({"3", "w"}), "1");
    ASSERT_EQ(host_.Call({"7", "w"}), "1");
    for (int n = 1; n <= kRecords; ++n)
      order_.push_back(n);
    std::sort(order_.begin(), order_.end(), [](int a, int b) { return Key(a) < Key(b); });
  }

  // The records in key order that pass `keep`.
  std::vector<int> Expected(bool (*keep)(int)) const {
    std::vector<int> out;
    for (const int n : order_) {
      if (keep(n)) out.push_back(n);
    }
    return out;
  }

  // Every record from the current one on, `step` at a time (the current one first). Every call
  // but the one that reaches the end takes all its steps, with status 0.
  std::vector<int> WalkFromHere(int step) {
    std::vector<int> all =
        Numbers(host_.Call({"1001", std::to_string(step > 0 ? 1 : -1), "NAME", "+"}));
    if (all.size() > 1) all.pop_back();
    const size_t steps = static_cast<size_t>(step > 0 ? step : -step);
    for (int calls = 0; calls <= kRecords; ++calls) {
      const std::vector<int> more = Numbers(host_.Call({"1001", std::to_string(step), "NAME"}));
      all.insert(all.end(), more.begin(), more.end());
      if (more.size() < steps) break;
      EXPECT_EQ(host_.Global("gDBErrorFlag"), "0") << "step " << step << ", call " << calls;
    }
    const std::string status = host_.Global("gDBErrorFlag");
    EXPECT_TRUE(status == "1" || status == "3") << "step " << step << " ended with " << status;
    return all;
  }

  TempDir dir_;
  EngineHost host_;
  std::vector<int> order_;  // every record, in key order
};

TEST_F(BatchWalkTest, EveryStepSizeBothWaysGivesTheKeyOrder) {
  const std::vector<int> forward = Expected([](int) { return true; });
  std::vector<int> backward(forward.rbegin(), forward.rend());
  for (const int step : {1, 2, 7, 23, 24, 25, 64, 250, 2000}) {
    ASSERT_EQ(host_.Call({"11"}), "0");
    EXPECT_EQ(WalkFromHere(step), forward) << "step " << step;
    ASSERT_EQ(host_.Call({"12"}), "0");
    EXPECT_EQ(WalkFromHere(-step), backward) << "step " << -step;
  }
}

// Each call moves the whole count of steps it is given while the index has records left.
TEST_F(BatchWalkTest, EveryCallTakesAllItsSteps) {
  const std::vector<int> forward = Expected([](int) { return true; });
  for (const int step : {3, 24, 100, 333, 1400}) {
    ASSERT_EQ(host_.Call({"11"}), "0");
    const std::vector<int> down = Numbers(host_.Call({"1001", std::to_string(step), "NAME"}));
    EXPECT_EQ(down, std::vector<int>(forward.begin() + 1, forward.begin() + 1 + step))
        << "step " << step;
    EXPECT_EQ(host_.Global("gDBErrorFlag"), "0");
    ASSERT_EQ(host_.Call({"12"}), "0");
    const std::vector<int> up = Numbers(host_.Call({"1001", std::to_string(-step), "NAME"}));
    EXPECT_EQ(up, std::vector<int>(forward.rbegin() + 1, forward.rbegin() + 1 + step))
        << "step " << -step;
    EXPECT_EQ(host_.Global("gDBErrorFlag"), "0");
  }
}

TEST_F(BatchWalkTest, GoesOnFromAGoToASeekAndASingleSkip) {
  const std::vector<int> forward = Expected([](int) { return true; });
  for (const int from : {1, 2, 500, 1009, kRecords}) {
    const auto at = std::find(forward.begin(), forward.end(), from);
    const std::vector<int> rest(at, forward.end());
    const std::vector<int> before(std::make_reverse_iterator(at + 1), forward.rend());
    ASSERT_EQ(host_.Call({"10", std::to_string(from)}), "0");
    EXPECT_EQ(WalkFromHere(9), rest) << "go-to " << from;
    ASSERT_EQ(host_.Call({"13", Key(from) + "    "}), "0");
    EXPECT_EQ(WalkFromHere(30), rest) << "seek " << from;
    ASSERT_EQ(host_.Call({"10", std::to_string(from)}), "0");
    EXPECT_EQ(WalkFromHere(-11), before) << "go-to backwards " << from;
  }
  // Batch reads and single skips taking turns.
  ASSERT_EQ(host_.Call({"11"}), "0");
  std::vector<int> walked = {forward[0]};
  for (int turn = 0; walked.size() < forward.size(); ++turn) {
    if (turn % 2 == 0) {
      const std::vector<int> more = Numbers(host_.Call({"1001", "17", "NAME"}));
      if (more.empty()) break;
      walked.insert(walked.end(), more.begin(), more.end());
    } else {
      if (host_.Call({"14", "1"}) != "0") break;
      walked.push_back(std::stoi(host_.Call({"21"})));
    }
  }
  EXPECT_EQ(walked, forward);
}

TEST_F(BatchWalkTest, DeletedRecordsAndAFilterAreWalkedAsSkipsDo) {
  for (int n = 3; n <= kRecords; n += 3)
    ASSERT_EQ(host_.Call({"15", std::to_string(n), std::to_string(n)}), "0");
  ASSERT_EQ(host_.Call({"11"}), "0");
  EXPECT_EQ(WalkFromHere(40), Expected([](int) { return true; }));
  ASSERT_EQ(host_.Call({"35", "AGE > 6"}), "0");
  ASSERT_EQ(host_.Call({"11"}), "0");
  EXPECT_EQ(WalkFromHere(13), Expected([](int n) { return n % 10 > 6; }));
  ASSERT_EQ(host_.Call({"12"}), "0");
  const std::vector<int> filtered = Expected([](int n) { return n % 10 > 6; });
  EXPECT_EQ(WalkFromHere(-13), std::vector<int>(filtered.rbegin(), filtered.rend()));
}

uint32_t GetLe(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

void PutLe(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// An index whose root's last child pointer leads back into the tree, as a damaged file has it:
// batch reads through it end, with -950, after a bounded number of calls.
TEST_F(BatchWalkTest, AWalkRoundADamagedTreeEndsWithItsCode) {
  ASSERT_EQ(host_.Call({"6"}), "0");
  const std::string sound = ReadFileBytes(dir_.File("W.NDX"));
  ASSERT_GT(sound.size(), 512u);
  const uint32_t root = GetLe(sound, 0, 4);
  const size_t entrySize = GetLe(sound, 18, 2);
  const size_t page = size_t{root} * 512;
  const uint32_t keys = GetLe(sound, page, 2);
  const uint32_t firstChild = GetLe(sound, page + 6, 4);
  ASSERT_NE(firstChild, 0u) << "the root is a leaf";
  // With the change record trusted, and forced off (the records read ahead then come from the
  // file, not from kept pages).
  const char* given = std::getenv("TARNWICK_SHM");
  const std::string before = given == nullptr ? "" : given;
  for (const bool off : {false, true}) {
    for (const uint32_t target : {root, firstChild}) {
      std::string damaged = sound;
      PutLe(&damaged, page + 6 + keys * entrySize, target);
      WriteFileBytes(dir_.File("W.NDX"), damaged);
      if (off) SetEnvironment("TARNWICK_SHM", "off");
      ASSERT_EQ(host_.Call({"3", "w"}), "1");
      ASSERT_EQ(host_.Call({"7", "w"}), "1");
      for (const int step : {1000, 25}) {
        host_.Call({"11"});
        std::string status = "0";
        int calls = 0;
        for (; calls < 1000 && status == "0"; ++calls) {
          host_.Call({"1001", std::to_string(step), "NAME"});
          status = host_.Global("gDBErrorFlag");
        }
        EXPECT_EQ(status, "-950") << "to page " << target << ", step " << step << ", off " << off;
        EXPECT_LT(calls, 1000);
      }
      ASSERT_EQ(host_.Call({"6"}), "0");
      SetEnvironment("TARNWICK_SHM", given == nullptr ? nullptr : before.c_str());
    }
  }
}

}  // namespace
}  // namespace tarnwick
