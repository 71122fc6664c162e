/*
 * Pins down the text fields of the transfer protocol byte by byte: numbers written as decimal
 * digits and padded with NULs to a fixed width, the reverse reading, plain decimal text, and the
 * Ok marker. Tables pair inputs with exact results, using the s suffix so that embedded NULs count
 * towards a string's length.
 */
#include "transfer/protocol/WireFields.h"

#include <gtest/gtest.h>
#include <string>

namespace tdv::transfer {
namespace {

using namespace std::string_literals;

TEST(WireFieldsTest, EncodesEachFieldByteForByte) {
    struct Case {
        int value;
        std::size_t width;
        // Empty when the text is longer than the field. The minus sign takes a place: -9999 just
        // fills five bytes, while -10000 needs six.
        std::optional<std::string> bytes;
    } cases[] = {
        {0, CodeFieldWidth, "0\0\0"s},
        {5, CodeFieldWidth, "5\0\0"s},
        {42, CodeFieldWidth, "42\0"s},
        {999, CodeFieldWidth, "999"s},  // as wide as the field: no NUL
        {1000, CodeFieldWidth, std::nullopt},
        {0, LengthFieldWidth, "0\0\0\0\0"s},
        {1234, LengthFieldWidth, "1234\0"s},
        {10000, LengthFieldWidth, "10000"s},
        {65535, ProbeFieldWidth, "65535"s},
        {99999, LengthFieldWidth, "99999"s},
        {100000, LengthFieldWidth, std::nullopt},
        {-1, ProbeFieldWidth, "-1\0\0\0"s},
        {-2, ProbeFieldWidth, "-2\0\0\0"s},
        {-9999, ProbeFieldWidth, "-9999"s},
        {-10000, ProbeFieldWidth, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeField(c.value, c.width), c.bytes) << c.value << " in " << c.width;
    }
}

TEST(WireFieldsTest, DecodesExactlyTheFieldWidth) {
    struct Case {
        std::string bytes;
        // Zero is also the result for bytes without a leading number, such as "abc", so the value
        // alone does not reveal a malformed field.
        int value;
    } cases[] = {
        {"42\0"s, 42},
        {"7\0" "9"s, 7},         // bytes after the NUL carry no meaning
        {"65535"s, 65535},       // five digits, no NUL: the last digit counts
        {"10000"s, 10000},
        {"123"s, 123},
        {"-1\0\0\0"s, -1},
        {"12x45"s, 12},          // stops at the first non-digit
        {"abc"s, 0},
        {" 7\0"s, 7},
        {"\0\0\0"s, 0},
    };
    for (const Case& c : cases) {
        // With "123" and width 3, reading past the field would give 12399.
        std::string padded = c.bytes + "99";  // what follows the field is not read
        EXPECT_EQ(decodeField(padded.data(), c.bytes.size()), c.value) << c.bytes;
    }
}

TEST(WireFieldsTest, DecimalValueReadsLikeDecimalText) {
    struct Case {
        const char* text;
        // The last case, 4294967296, is 2 to the power 32 and would not survive a 32-bit result.
        std::int64_t value;
    } cases[] = {
        {"123", 123}, {"0", 0}, {"", 0}, {"12abc", 12}, {"-5", -5}, {"  42", 42},
        {"+8", 8}, {"x1", 0}, {"4294967296", 4294967296LL},
    };
    for (const Case& c : cases) EXPECT_EQ(decimalValue(c.text), c.value) << c.text;
}

TEST(WireFieldsTest, OkNeedsItsNul) {
    // The third byte separates the first two cases; the others fail on letter case and on a NUL in
    // the wrong place.
    EXPECT_TRUE(isOk("Ok\0"));
    EXPECT_FALSE(isOk("Okx"));
    EXPECT_FALSE(isOk("OK\0"));
    EXPECT_FALSE(isOk("O\0k"));
    EXPECT_EQ(OkBytes, "Ok\0"s);
}

}  // namespace
}  // namespace tdv::transfer
