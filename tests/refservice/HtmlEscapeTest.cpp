// Names from share lists and members placed in the web site's pages stay text.
#include "refservice/Html.h"

#include <gtest/gtest.h>

namespace tdv::refservice {
namespace {

TEST(HtmlEscape, WritesEveryByteThatCouldStartMarkupOrEndAnAttributeAsAReference) {
    const struct {
        std::string text;
        std::string html;
    } cases[] = {
        {"", ""},
        {"plain song.mp3", "plain song.mp3"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a\" onclick=\"b", "a&quot; onclick=&quot;b"},
        {"&amp;", "&amp;amp;"},
        {std::string("\0\xe9\n", 3), std::string("\0\xe9\n", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlEscape(c.text), c.html) << c.text;
}

}  // namespace
}  // namespace tdv::refservice
