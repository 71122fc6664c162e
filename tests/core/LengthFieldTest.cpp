/*
 * Runs lengthFromField over a table of fields, some padded with zero bytes, and expects the
 * leading decimal number, or 0 where there is none.
 */
#include "core/CommandChannel.h"

#include <gtest/gtest.h>

namespace tdv::core {
namespace {

TEST(LengthField, IsTheDecimalNumberAtTheStartOfTheField) {
    struct Case {
        std::string field;
        long long length;
    };
    const Case cases[] = {
        {std::string("123\0\0\0\0\0\0\0", 10), 123},
        {std::string("0\0\0\0\0\0\0\0\0\0", 10), 0},
        {std::string("\0\0\0\0\0\0\0\0\0\0", 10), 0},
        {"abc", 0},
        {" 12", 0},           // no digits at the start
        {"12ab34", 12},
        {"0000000042", 42},
        {"1048577", 1048577},
        {"-5", -5},
        {"-", 0},
        {"9999999999", 9999999999LL},
        {"99999999999999999999999999", 0},  // checked below: saturates, never wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Only the last case, with 26 digits, is longer than 20 characters. Its table value is not
        // compared; the result just has to exceed MaxTicketLength.
        if (c.field.size() > 20)
            EXPECT_GT(lengthFromField(c.field), static_cast<long long>(MaxTicketLength));
        else
            EXPECT_EQ(lengthFromField(c.field), c.length);
    }
}

}  // namespace
}  // namespace tdv::core
