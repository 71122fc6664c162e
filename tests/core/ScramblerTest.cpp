/*
 * Checks the byte scrambler and the decimal list text form. Scramble combines each byte with a
 * repeating ten-byte key by exclusive or, so a second pass with the same mode restores the input.
 * The fixture installs two known keys in the process-wide deployment and puts the saved one back
 * afterwards. The list tests turn bytes into comma-separated numbers and back, including untidy
 * input.
 */
#include "core/Scrambler.h"

#include "platform/Deployment.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tdv::core {
namespace {

class ScramblerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = *platform::deployment();
        platform::Deployment d = platform::Deployment::defaults();
        d.ScrambleKeyA = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x11, 0x22};
        d.ScrambleKeyB = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69};
        platform::setDeployment(d);
    }
    void TearDown() override { platform::setDeployment(saved_); }
    platform::Deployment saved_;
};

TEST_F(ScramblerTest, EmptyAndNegativeLengthsChangeNothing) {
    unsigned char buf[4] = {1, 2, 3, 4};
    // The return value is the number of bytes processed, so a negative length also gives 0 and not
    // the length passed in.
    EXPECT_EQ(Scramble(buf, 0, 1), 0);
    EXPECT_EQ(Scramble(buf, -5, 2), 0);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[3], 4);
    EXPECT_EQ(Scramble(std::string(), 1), "");
}

TEST_F(ScramblerTest, TwentyFiveBytesUseKeyBytesZeroToNineTwiceThenZeroToFour) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const auto& key = mode == 1 ? platform::deployment()->ScrambleKeyA : platform::deployment()->ScrambleKeyB;
        std::vector<unsigned char> buf(25, 0);  // zeros reveal the key bytes used at each position
        EXPECT_EQ(Scramble(buf.data(), 25, mode), 25);
        for (int j = 0; j < 25; ++j) EXPECT_EQ(buf[j], key[j % 10]) << "position " << j;
        EXPECT_EQ(buf[10], key[0]);  // position 10 wraps to key byte 0
        EXPECT_EQ(buf[24], key[4]);
    }
}

TEST_F(ScramblerTest, ModeOneIsKeyAAndEveryOtherModeKeyB) {
    const std::string zeros(10, '\0');
    const platform::Deployment d = *platform::deployment();
    const std::string a(d.ScrambleKeyA.begin(), d.ScrambleKeyA.end());
    const std::string b(d.ScrambleKeyB.begin(), d.ScrambleKeyB.end());
    // Zero bytes combined with the key give the key itself, so the output shows directly which key
    // a mode selects.
    EXPECT_EQ(Scramble(zeros, 1), a);
    for (int mode : {0, 2, 3, -1}) EXPECT_EQ(Scramble(zeros, mode), b) << mode;
}

TEST_F(ScramblerTest, RoundTripRestoresAnyBytesAndModesDiffer) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (int mode : {1, 2}) {
        std::string s = Scramble(all, mode);
        EXPECT_NE(s, all);
        EXPECT_EQ(Scramble(s, mode), all);
    }
    // Mixing the modes leaves both keys in the data: with the fixture's keys the first byte 0
    // becomes 0x01, then 0x01 ^ 0xF0 = 0xF1.
    EXPECT_NE(Scramble(Scramble(all, 1), 2), all);
    EXPECT_NE(Scramble(all, 1), Scramble(all, 2));
}

TEST_F(ScramblerTest, KeysComeFromTheCurrentDeployment) {
    platform::Deployment d = *platform::deployment();
    d.ScrambleKeyA.fill(0);
    platform::setDeployment(d);
    EXPECT_EQ(Scramble("plain", 1), "plain");
}

TEST(DecimalList, EncodesUnsignedDecimalsJoinedByComma) {
    EXPECT_EQ(toDecimalList(""), "");
    EXPECT_EQ(toDecimalList(std::string("\x00", 1)), "0");
    // The explicit length 4 keeps the zero byte in the string. 0xff must come out as 255, so bytes
    // count as unsigned even where char is signed.
    EXPECT_EQ(toDecimalList(std::string("A\xff\x00z", 4)), "65,255,0,122");
}

TEST(DecimalList, DecodesLowEightBitsAndTolerantPieces) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Each piece between commas gives one byte, the low eight bits of its leading digits: 300 -
    // 256 = 44, and 511 gives 255. A piece without leading digits gives 0, so "65," makes two
    // bytes and "," two zeros, while an empty text makes none.
    const std::vector<Case> cases = {
        {"", ""},
        {"65,66,67", "ABC"},
        {"300", std::string(1, static_cast<char>(44))},
        {"256,511", std::string("\x00\xff", 2)},
        {"12abc", std::string(1, static_cast<char>(12))},
        {"abc", std::string(1, '\0')},
        {"65,,66", std::string("A\0B", 3)},
        {"65,", std::string("A\0", 2)},
        {",", std::string("\0\0", 2)},
        {"-5", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fromDecimalList(c.text), c.bytes);
    }
    // A number far beyond any integer type still yields its value's low 8 bits: 10^20 mod 256 = 0
    // and 10^20 - 1 mod 256 = 255.
    EXPECT_EQ(fromDecimalList("100000000000000000000"), std::string(1, '\0'));
    EXPECT_EQ(fromDecimalList("99999999999999999999"), std::string(1, static_cast<char>(255)));
}

TEST(DecimalList, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(fromDecimalList(toDecimalList(all)), all);
}

}  // namespace
}  // namespace tdv::core
