// SPDX-License-Identifier: MIT
// Reading the bias text and writing readings as captions.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "text/bias_text.h"
#include "text/error.h"
#include "text/number_text.h"

namespace {

// Pins down how text becomes a number and how a number becomes a caption, by tables of input and
// expected result. The StrToInt cases fix the accepted grammar; the BiasFromText cases add a range
// on top of it and compare 16-bit patterns, and both check the exact text of a ConvertError.
// FloatToText is tried on plain values, then on voltage words that pass through VoltsFromWord, and
// at last on every 16-bit word against text built with integer arithmetic alone.
struct IntCase {
    const char* text;
    std::optional<std::int32_t> value;  // nullopt: the conversion error
};

TEST(StrToInt, FollowsTheIntegerGrammar) {
    const IntCase cases[] = {
        {"100", 100},
        {"0", 0},
        {"-0", 0},
        {"+7", 7},
        {"-1", -1},
        {"007", 7},       // a leading 0 is an ordinary digit, not octal
        {"   250", 250},  // leading blanks are skipped
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0000000000002147483647", 2147483647},
        {"$FA", 250},
        {"$fa", 250},
        {"xFa", 250},
        {"XFA", 250},
        {"0xfa", 250},
        {"0XFA", 250},
        {"  $10", 16},
        {"0x7fffffff", 2147483647},
        {"$FFFFFFFF", -1},  // a 32-bit two's-complement pattern
        {"$80000000", INT32_MIN},
        {"$000000001", 1},  // leading zeros are not significant digits
        {"$0000000000FFFFFFFF", -1},
        {"$100000000", std::nullopt},  // 9 significant hex digits
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"100 ", std::nullopt},   // a trailing blank is not allowed
        {"\t100", std::nullopt},  // only blanks are skipped
        {"abc", std::nullopt},
        {"FA", std::nullopt},  // hex needs its prefix
        {"1e3", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-$10", std::nullopt},  // hex takes no sign
        {"+0x10", std::nullopt},
        {"- 1", std::nullopt},
        {"$FG", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        if (c.value) {
            EXPECT_EQ(text::StrToInt(c.text), *c.value);
        } else {
            // The message is part of the check: it quotes the input as given, so "100 " is
            // reported with its trailing blank.
            try {
                text::StrToInt(c.text);
                // ADD_FAILURE marks the test as failed without leaving it, so the remaining rows
                // still run.
                ADD_FAILURE() << "no conversion error";
            } catch (const text::ConvertError& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("'") + c.text + "' is not a valid integer value");
            }
        }
    }
}

struct BiasCase {
    const char* text;
    std::optional<std::uint16_t> frame_value;  // nullopt: refused as out of range
};

TEST(BiasFromText, KeepsTheLow16BitsOfBiasesInRangeAndRefusesTheRest) {
    // The accepted range joins the signed and the unsigned 16-bit ranges, so two texts can give
    // one pattern: -32768 and 32768 are both 0x8000. $FFFFFFFF reads as -1 and passes, while
    // $7FFFFFFF reads as 2147483647 and is refused.
    const BiasCase cases[] = {
        {"250", 0x00FA},         {"-1", 0xFFFF},           {"$FFFFFFFF", 0xFFFF},
        {"65535", 0xFFFF},       {"-32768", 0x8000},       {"32768", 0x8000},
        {"0", 0x0000},           {"$FFFF", 0xFFFF},        {"70000", std::nullopt},
        {"65536", std::nullopt}, {"-32769", std::nullopt}, {"$7FFFFFFF", std::nullopt},
    };
    for (const BiasCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        if (c.frame_value) {
            // The cast compares bit patterns, whatever the sign of the value: -1 becomes 0xFFFF.
            EXPECT_EQ(static_cast<std::uint16_t>(text::BiasFromText(c.text)), *c.frame_value);
        } else {
            try {
                text::BiasFromText(c.text);
                ADD_FAILURE() << "not refused";
            } catch (const text::ConvertError& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("'") + c.text +
                              "' is not a valid bias: it must lie between -32768 and 65535");
            }
        }
    }
    // Text that is no integer at all keeps the conversion error's own message.
    try {
        text::BiasFromText("abc");
        ADD_FAILURE() << "no conversion error";
    } catch (const text::ConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

struct TextCase {
    double value;
    const char* text;
};

TEST(FloatToText, WritesPlainDecimalsWithFifteenSignificantDigits) {
    // Digits past the fifteenth are rounded off and zeros hold their places: 123456789012345678
    // keeps 123456789012346 and gets three zeros. Negative zero loses its sign.
    const TextCase cases[] = {
        {1000, "1000"},
        {-5, "-5"},
        {0, "0"},
        {-0.0, "0"},
        {32767, "32767"},
        {-32768, "-32768"},
        {3.312, "3.312"},
        {0.1 + 0.2, "0.3"},  // the 17th digit is rounded away
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345678.0, "123456789012346000"},
        {0.000012345, "0.000012345"},  // never an exponent
        {-0.5, "-0.5"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::FloatToText(c.value), c.text);
    }
    // The second argument is the decimal separator; 12000 has no fraction, so no comma appears.
    EXPECT_EQ(text::FloatToText(3.312, ","), "3,312");
    EXPECT_EQ(text::FloatToText(12000, ","), "12000");  // no digit grouping
}

TEST(FloatToText, ShowsVoltageWordsAsVolts) {
    const struct {
        std::int16_t millivolts;
        const char* text;
    } cases[] = {
        {12000, "12"}, {3312, "3.312"}, {3300, "3.3"},   {5, "0.005"},      {0, "0"},
        {1000, "1"},   {-5, "-0.005"},  {-1500, "-1.5"}, {32767, "32.767"}, {-32768, "-32.768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::FloatToText(text::VoltsFromWord(c.millivolts)), c.text);
    }
}

// Every word prints as its exact thousandths: the rounding of 0.001 never shows.
TEST(FloatToText, EveryVoltageWordPrintsAsItsThousandths) {
    // The counter is an int because an int16_t can never exceed INT16_MAX, and the loop would not
    // end.
    for (int word = INT16_MIN; word <= INT16_MAX; ++word) {
        const int magnitude = word < 0 ? -word : word;
        std::string expected = std::to_string(magnitude / 1000);
        // Adding 1000 and dropping the leading 1 keeps the fraction's zeros: a magnitude of 5
        // gives 1005 and then "005", and 1500 gives "500", which is stripped to "5".
        std::string fraction = std::to_string(1000 + magnitude % 1000).substr(1);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) expected += "." + fraction;
        // The sign is taken from the word itself: for -5 the whole part is 0, which cannot carry
        // it.
        if (word < 0) expected = "-" + expected;
        // ASSERT stops at the first wrong word, where EXPECT could report up to 65536 of them.
        ASSERT_EQ(text::FloatToText(text::VoltsFromWord(static_cast<std::int16_t>(word))),
                  expected);
    }
}

TEST(ErrorText, CapitalizedTurnsOnlyAnAsciiFirstLetter) {
    // The last row begins with a two-byte UTF-8 letter, whose bytes must come through unchanged.
    const struct {
        std::string in, out;
    } cases[] = {{"cannot open", "Cannot open"},
                 {"Cannot", "Cannot"},
                 {"", ""},
                 {"'x' is", "'x' is"},
                 {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
    for (const auto& c : cases) EXPECT_EQ(text::Capitalized(c.in), c.out) << c.in;
}

}  // namespace
