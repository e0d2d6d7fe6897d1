#include "util/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(TextToReal, ReadsDecimalTexts) {
  struct Case {
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"  -12.50", -12.5},
      {"+.5", 0.5},
      {"1.0", 1},
      {"100", 100},
      {"1200", 1200},  // zeros of a whole number are not a fraction
      {"-0.000", 0},
      {"\t7", 7},
      {"\n 3", 3},
      {"12.50 ", 12.5},  // zeros before a blank are not trailing
      {"12.5kg", 12.5},
      {"1e5", 1},
      {"5-3", 5},
      {"1.5.0", 1.5},
      {"", 0},
      {"abc", 0},
      {"\v7", 0},  // only blanks, newlines and tabs are skipped
      {"- 5", 0},
      {"--5", 0},
      {"0", 0},
      {"007.250", 7.25},
      // More than nine fraction digits read in full.
      {"0.1234567891234", 0.1234567891234},
      {"0.000000000001", 1e-12},
      {"-98765.43210987654", -98765.43210987654},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToReal(c.text.c_str()), c.expected) << '"' << c.text << '"';
  }
}

TEST(TextToReal, LongTextsStayFiniteAndSound) {
  // Texts past 255 characters, fractions longer than a real can hold.
  EXPECT_EQ(TextToReal(("1." + std::string(400, '0') + "1").c_str()), 1.0);
  EXPECT_EQ(TextToReal(("0." + std::string(400, '0') + "1").c_str()), 0.0);
  EXPECT_DOUBLE_EQ(TextToReal(("3." + std::string(300, '3')).c_str()), 10.0 / 3.0);
  EXPECT_DOUBLE_EQ(TextToReal(("1" + std::string(300, '0')).c_str()), 1e300);
  double huge = TextToReal((std::string(400, '9') + ".5").c_str());
  EXPECT_TRUE(std::isinf(huge) && huge > 0);
}

TEST(FieldTextToReal, ReadsAtMost49Characters) {
  // A 60-character field: the digit at position 49 is beyond what is read.
  std::string field = std::string(48, ' ') + "7" + "5" + std::string(10, '0');
  ASSERT_EQ(field.size(), 60u);
  EXPECT_EQ(FieldTextToReal(field.data(), 60), 7);
  EXPECT_EQ(FieldTextToReal(field.data(), 49), 7);
  EXPECT_EQ(FieldTextToReal(field.data(), 50), 7);
  EXPECT_EQ(FieldTextToReal(field.data() + 1, 49), 75);
  // No NUL needed after the field's characters.
  const char digits[5] = {'1', '2', '3', '4', '5'};
  EXPECT_EQ(FieldTextToReal(digits, 3), 123);
  EXPECT_EQ(FieldTextToReal(digits, 0), 0);
  EXPECT_EQ(FieldTextToReal(digits, -4), 0);
}

TEST(FieldTextToInt, ReadsWholeNumbers) {
  struct Case {
    std::string text;
    int32_t length;
    int32_t expected;
  };
  const Case cases[] = {
      {" 42", 3, 42},
      {"-7x", 3, -7},
      {"x7", 2, 0},
      {"+15", 3, 15},
      {"\v\f\r\n\t 9", 7, 9},
      {"12345", 2, 12},
      {std::string("1\0"
                   "2",
                   3),
       3, 1},
      {"", 0, 0},
      {"42", -1, 0},
      {"2147483647", 10, 2147483647},
      {"-2147483648", 11, std::numeric_limits<int32_t>::min()},
      // Past 32 bits the number wraps modulo 2^32.
      {"2147483648", 10, std::numeric_limits<int32_t>::min()},
      {"4294967297", 10, 1},
      {"99999999999999999999", 20, 1661992959},
      {"-99999999999999999999", 21, -1661992959},
      // Only the first 127 characters count.
      {std::string(126, ' ') + "5", 200, 5},
      {std::string(127, ' ') + "5", 200, 0},
      {std::string(126, ' ') + "56", 200, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldTextToInt(c.text.data(), c.length), c.expected) << '"' << c.text << '"';
  }
}

TEST(IntToFixedText, WritesExactlyWidthCharacters) {
  struct Case {
    int32_t value;
    int16_t width;
    std::string expected;
  };
  const Case cases[] = {
      {7, 3, "  7"},
      {0, 3, "  0"},
      {-5, 3, " -5"},
      {-123, 3, "***"},
      {1234, 3, "***"},
      {123, 3, "123"},
      {-12, 3, "-12"},
      {7, -2, "07"},
      {-7, -2, "**"},
      {0, -3, "000"},
      {1234, -3, "***"},
      {5, 1, "5"},
      {-5, 1, "*"},
      {0, 0, ""},
      {std::numeric_limits<int32_t>::min(), 11, "-2147483648"},
      {std::numeric_limits<int32_t>::min(), 10, "**********"},
      {std::numeric_limits<int32_t>::max(), -10, "2147483647"},
      {42, 12, "          42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width));
    std::string buffer(40, '#');
    IntToFixedText(c.value, buffer.data() + 4, c.width);
    EXPECT_EQ(buffer.substr(4, c.expected.size()), c.expected);
    // Nothing before or after the field is touched, and no NUL is written.
    EXPECT_EQ(buffer.substr(0, 4), "####");
    EXPECT_EQ(buffer.substr(4 + c.expected.size()), std::string(36 - c.expected.size(), '#'));
  }
}

// RealToFixedText into a buffer of its own.
std::string FixedText(double value, int16_t width, int16_t decimals) {
  char text[kFixedTextSize];
  return RealToFixedText(value, width, decimals, text);
}

TEST(RealToFixedText, CutsAndAlignsInTheWidth) {
  struct Case {
    double value;
    int16_t width;
    int16_t decimals;
    std::string expected;
  };
  const Case cases[] = {
      {3.0, 8, 2, "    3.00"},
      {-0.5, 6, 1, "  -0.5"},
      {12345.678, 10, 2, "  12345.67"},  // cut, not rounded
      {2.999, 6, 2, "  2.99"},
      {0.9999999, 6, 2, "  1.00"},  // the six-decimal form is already rounded
      {3.7, 5, 0, "    3"},         // no decimals: no point
      {12.25, 5, 2, "12.25"},       // exactly the width
      {12.25, 4, 2, "****"},
      {123456.0, 5, 0, "*****"},
      {123456.7, 5, 2, "*****"},
      {1.5, 0, 2, ""},
      {1.5, -6, 1, "   1.5"},      // the width's sign plays no part
      {1.5, 4, -3, "   1"},        // negative decimals count as none
      {1.5, 10, 8, "  1.500000"},  // at most the form's six decimals
      {1.5, 10, 20, "  1.500000"},
      {1.5, 1, 5, "1"},          // more decimals than width: clamped to none
      {-0.001, 6, 2, "  0.00"},  // no minus sign on a zero
      {-0.0, 8, 2, "    0.00"},
      {-1.001, 6, 2, " -1.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedText(c.value, c.width, c.decimals), c.expected)
        << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(RealToFixedText, HugeAndSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FixedText(1e300, 128, 2), std::string(128, '*'));
  EXPECT_EQ(FixedText(-1e308, 20, 2), std::string(20, '*'));
  EXPECT_EQ(FixedText(inf, 10, 2), std::string(10, '*'));
  EXPECT_EQ(FixedText(-inf, 10, 2), std::string(10, '*'));
  EXPECT_EQ(FixedText(std::nan(""), 10, 2), std::string(10, '*'));
  // The width is at most 128.
  std::string wide = FixedText(1.0, 200, 2);
  EXPECT_EQ(wide, std::string(124, ' ') + "1.00");
  // A 101-digit number still fits 128 characters.
  std::string big = FixedText(1e100, -128, 0);
  ASSERT_EQ(big.size(), 128u);
  EXPECT_EQ(big.substr(0, 27), std::string(27, ' '));
  EXPECT_EQ(big[27], '1');
}

TEST(RealToNumberText, WritesSixDecimals) {
  struct Case {
    double value;
    std::string expected;
  };
  const Case cases[] = {
      {3, "3.000000"},
      {-0.5, "-0.500000"},
      {12345.678, "12345.678000"},
      {1e10, "10000000000.000000"},
      {3.9999999, "4.000000"},  // rounded to the nearest
      {-0.0, "0.000000"},
      {-1e-7, "0.000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(RealToNumberText(c.value, out, sizeof out), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(std::string(out), c.expected);
  }
}

// printf's "%f", with the minus sign of a value that shows as zero dropped.
std::string PrintfSixDecimals(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  std::string expected = text;
  if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-')
    expected.erase(0, 1);
  return expected;
}

// The number text is made without printf where that is exact; it must be printf's text for every
// value, above all near the halfway points of the sixth decimal and at the size limit.
// Reals whose number text matters: exact halves of the sixth decimal and their neighbours, the
// ends of the short path, huge and tiny values, and random whole and fractional numbers.
std::vector<double> SampleReals() {
  std::vector<double> values = {0.0,       -0.0,      1.0,
                                -1.0,      0.5e-6,    1.5e-6,
                                2.5e-6,    -0.5e-6,   -2.5e-6,
                                0.1,       0.7,       7620.27,
                                99999.99,  1e-7,      -1e-7,
                                4.9999995, 8.9999e9,  9.0e9,
                                -9.0e9,    9.1e9,     1.0e15,
                                1.0e300,   5e-324,    -5e-324,
                                2.0e-308,  123456.5,  0.0000015,
                                0.1234565, 1e-6,      0.999999,
                                0.9999995, 1e16 / 3., 4503599627.3704995};
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    const auto whole = static_cast<int64_t>(random() % 20000000001ull) - 10000000000LL;
    const double scale = std::pow(10.0, static_cast<double>(random() % 10));
    const double value = static_cast<double>(whole) / scale;
    values.push_back(value);
    // Halfway points of the sixth decimal and their neighbours.
    const double halfway = (static_cast<double>(whole % 100000000) + 0.5) / 1.0E6;
    values.push_back(halfway);
    values.push_back(std::nextafter(halfway, 0.0));
    values.push_back(std::nextafter(halfway, 1.0E300));
    // Any finite bit pattern.
    const uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  return values;
}

TEST(RealToNumberText, SameTextAsPrintf) {
  for (double value : SampleReals()) {
    char out[512];
    const std::string expected = PrintfSixDecimals(value);
    ASSERT_EQ(RealToNumberText(value, out, sizeof out), static_cast<int32_t>(expected.size()))
        << value;
    ASSERT_EQ(std::string(out), expected) << std::hexfloat << value;
  }
}

// The real must be the very one the text reads back as, bit for bit (the sign of a zero too),
// for computed values and for what number fields hold.
TEST(RealThroughNumberText, IsTheTextReadBack) {
  std::vector<double> values = SampleReals();
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  values.push_back(-std::numeric_limits<double>::max());
  values.push_back(-0.0000004);  // rounds to a zero that the text shows without its sign
  values.push_back(-0.0000005);
  std::mt19937_64 random(6789);
  const char alphabet[] = "0123456789       -.+*";
  for (int i = 0; i < 20000; ++i) {
    std::string field(static_cast<size_t>(1 + random() % 20), ' ');
    for (char& c : field)
      c = alphabet[random() % (sizeof alphabet - 1)];
    values.push_back(FieldTextToReal(field.data(), static_cast<int32_t>(field.size())));
  }
  for (double value : values) {
    char text[512];
    ASSERT_GE(RealToNumberText(value, text, sizeof text), 0);
    const double expected = TextToReal(text);
    const double got = RealThroughNumberText(value);
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
        << std::hexfloat << value << " -> " << text << ": " << got << " vs " << expected;
  }
}

TEST(RealToNumberText, RefusesWhatDoesNotFit) {
  char out[400];
  EXPECT_EQ(RealToNumberText(3, out, 9), 8);  // eight characters and the NUL
  EXPECT_EQ(RealToNumberText(3, out, 8), -1);
  EXPECT_EQ(RealToNumberText(3, out, 0), -1);
  // The largest real has 309 integer digits.
  EXPECT_EQ(RealToNumberText(-std::numeric_limits<double>::max(), out, sizeof out), 317);
  EXPECT_EQ(RealToNumberText(std::numeric_limits<double>::max(), out, 317), 316);
  EXPECT_EQ(RealToNumberText(std::numeric_limits<double>::max(), out, 316), -1);
}

}  // namespace
}  // namespace tarnwick
