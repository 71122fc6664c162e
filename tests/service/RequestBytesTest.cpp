// One rule for the bytes a text from outside may carry as it is into a request, per place.
#include "service/http/RequestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace tdv::service {
namespace {

TEST(RequestBytes, EachPlaceRefusesTheBytesThatMeanSomethingThere) {
    const struct {
        unsigned char byte;
        bool query;      // carried as it is in a query value
        bool sessionId;  // in the session user id
        bool form;       // in a form value or list item
    } cases[] = {
        {'a', true, true, true},
        {'Z', true, true, true},
        {'7', true, true, true},
        {'-', true, true, true},
        {'*', true, true, true},
        {0xe9, true, true, true},  // a byte of the system code page
        {'&', false, false, false},
        {'%', false, false, false},
        {'#', false, false, true},
        {'?', true, false, true},
        {'=', true, true, false},
        {'|', true, true, false},
        {' ', false, false, false},
        {'\0', false, false, false},
        {'\t', false, false, false},
        {'\r', false, false, false},
        {'\n', false, false, false},
        {0x1f, false, false, false},
        {0x7f, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(carriedAsIs(c.byte, RequestPlace::QueryValue), c.query);
        EXPECT_EQ(carriedAsIs(c.byte, RequestPlace::SessionUserId), c.sessionId);
        EXPECT_EQ(carriedAsIs(c.byte, RequestPlace::FormValue), c.form);
        // A text is carried when every byte of it is, wherever the byte stands.
        const std::string text = std::string("ab") + static_cast<char>(c.byte) + "cd";
        EXPECT_EQ(carriedAsIs(text, RequestPlace::QueryValue), c.query);
        EXPECT_EQ(carriedAsIs(text, RequestPlace::SessionUserId), c.sessionId);
        EXPECT_EQ(carriedAsIs(text, RequestPlace::FormValue), c.form);
    }
    EXPECT_TRUE(carriedAsIs(std::string_view(), RequestPlace::FormValue));
}

}  // namespace
}  // namespace tdv::service
