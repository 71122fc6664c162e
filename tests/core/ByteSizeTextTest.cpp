/*
 * Checks the text made from byte counts and rates, and the strict reading of decimal counts.
 */
#include "core/ByteSizeText.h"

#include <gtest/gtest.h>

namespace tdv::core {
namespace {

TEST(ByteSizeText, SizesAsTheSiteShowsThem) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},         {1023, "1023 bytes"},
        {1024, "1.0 KB"},        {70000, "68.4 KB"},    {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},     {5242880, "5.0 MB"},   {2147483648ull, "2048.0 MB"},
        {10737418239ull, "10240.0 MB"}, {10737418240ull, "10.0 GB"}, {~0ull, "17179869184.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(byteSizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(byteRateText(187290), "182.9 KB/s");
}

// Twenty nines exceed 64 bits, so overflow is refused too.
TEST(ByteSizeText, OnlyPlainDecimalCountsAreBytes) {
    EXPECT_EQ(decimalBytes("2147483648"), 2147483648ull);
    EXPECT_EQ(decimalBytes("0"), 0ull);
    for (const char* bad : {"", "-1", "12a", " 12", "1.5", "99999999999999999999"})
        EXPECT_FALSE(decimalBytes(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tdv::core
