/*
 * Checks how ConvertSpacing turns the spacing text into a signed 32-bit number. Accepted text is
 * optional leading blanks followed by either a decimal number with an optional sign, or hex digits
 * after $, x, X, 0x or 0X with no sign. Anything else throws EConvertError with the text quoted in
 * the message. One table holds accepted texts with their values, the other the refused ones.
 */
#include "print/spacing.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include <string>

#include "print/errors.h"

namespace kestrava {
namespace {

struct Number : testing::NamedRow<Number> {
  const char* text;
  std::int32_t value;
};

class ConvertSpacingTest : public ::testing::TestWithParam<Number> {};

TEST_P(ConvertSpacingTest, ReadsTheNumber) {
  EXPECT_EQ(ConvertSpacing(GetParam().text), GetParam().value);
}

// Hex digits fill the 32 bits as they stand, so $FFFFFFFF is -1 and $80000000 is INT32_MIN,
// although 2147483648 in decimal is refused. Leading zeros do not count towards the size, however
// many there are.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ConvertSpacingTest,
    ::testing::Values(
        Number{"Zero", "0", 0}, Number{"Default", "2", 2}, Number{"Ten", "10", 10},
        Number{"AboveAByte", "300", 300}, Number{"Negative", "-1", -1}, Number{"Plus", "+5", 5},
        Number{"LeadingBlank", " 7", 7}, Number{"LeadingBlanksAndSign", "   -3", -3},
        Number{"LeadingZeros", "0000000000000000000002", 2}, Number{"Max", "2147483647", INT32_MAX},
        Number{"Min", "-2147483648", INT32_MIN}, Number{"Dollar", "$1A", 26},
        Number{"SmallX", "x1f", 31}, Number{"CapitalX", "X0C", 12}, Number{"ZeroX", "0x0c", 12},
        Number{"ZeroCapitalX", "0XfF", 255}, Number{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
        Number{"HexHighBit", "$80000000", INT32_MIN},
        Number{"HexLeadingZeros", "$0000000000000001", 1}, Number{"BlankThenHex", "  $10", 16}),
    testing::RowName());

struct NotANumber : testing::NamedRow<NotANumber> {
  std::string text;
};

class ConvertSpacingRefusalTest : public ::testing::TestWithParam<NotANumber> {};

TEST_P(ConvertSpacingRefusalTest, ThrowsWithTheTextInTheMessage) {
  try {
    ConvertSpacing(GetParam().text);
    // FAIL records the failure and leaves the test, so a text that is wrongly accepted cannot pass
    // silently.
    FAIL() << "accepted";
  } catch (const EConvertError& error) {
    EXPECT_EQ(std::string(error.what()), "'" + GetParam().text + "' is not a valid integer value");
  }
}

// The huge values catch a conversion that overflows quietly. 18446744071562067968 is 2^64 - 2^31,
// whose low 32 bits alone would read as INT32_MIN, and $100000000 would be cut to 0. Blanks are
// allowed only in front, and a leading tab is not a blank.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ConvertSpacingRefusalTest,
    ::testing::Values(NotANumber{"Empty", ""}, NotANumber{"Blanks", "   "},
                      NotANumber{"SignAlone", "-"}, NotANumber{"PlusAlone", "+"},
                      NotANumber{"TwoSigns", "+-1"}, NotANumber{"SignBeforeDollar", "-$1"},
                      NotANumber{"SignBeforeZeroX", "+0x1"}, NotANumber{"DollarAlone", "$"},
                      NotANumber{"ZeroXAlone", "0x"}, NotANumber{"XAlone", "x"},
                      NotANumber{"TrailingBlank", "7 "}, NotANumber{"LeadingTab", "\t7"},
                      NotANumber{"OneAboveMax", "2147483648"},
                      NotANumber{"OneBelowMin", "-2147483649"},
                      NotANumber{"HugeDecimal", "99999999999999999999999"},
                      NotANumber{"HugeDecimalThenLetter", "99999999999999999999999a"},
                      NotANumber{"Largest64Bits", "18446744073709551615"},
                      NotANumber{"MinusLargest64Bits", "-18446744073709551615"},
                      NotANumber{"WrapsTo64BitMinimum", "-9223372036854775808"},
                      NotANumber{"WrapsTo32BitMinimum", "18446744071562067968"},
                      NotANumber{"HugeHex", "$FFFFFFFFFFFFFFFFFFFFFFFF"},
                      NotANumber{"HexAbove32Bits", "$100000000"}, NotANumber{"Fraction", "1.5"},
                      NotANumber{"Exponent", "1e3"}, NotANumber{"TrailingLetter", "12a"},
                      NotANumber{"BadHexDigit", "0x1G"}, NotANumber{"HexInDecimal", "1F"},
                      NotANumber{"FullWidthDigit", "\xEF\xBC\x91"}),
    testing::RowName());

TEST(ConvertSpacingTest, RefusesAnEmbeddedNul) {
  // The length of 3 keeps the NUL and the 2 in the string, which would otherwise end after the 1
  // and be valid. The literal is split because \0 followed by 2 would be read as a single octal
  // escape.
  EXPECT_THROW(ConvertSpacing(std::string("1\0"
                                          "2",
                                          3)),
               EConvertError);
}

}  // namespace
}  // namespace kestrava
