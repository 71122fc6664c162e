/*
 * Checks a store that keeps the values of a key in one text file under a root folder. A key is
 * created, then opened, and after that values are read from the object and written through it to
 * the file, where a second object can find them. The text format is also tested directly through
 * encodeRegistryFile and decodeRegistryFile. Further tests cover malformed files, overlong values
 * and a write that fails halfway.
 */
#include "platform/RegistryStore.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/Files.h"
#include "support/TempDir.h"

namespace tdv::platform {
namespace {

// Includes the zero byte, so the result must travel as std::string and not as a C string. The
// counter is an int because an eight-bit one could never reach 256.
std::string everyByte() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay below dir: members are initialised in order of declaration, and this one uses
    // dir.path().
    RegistryKey key{dir.path(), "Software\\Tolvane\\Dovrel"};
};

TEST_F(RegistryStoreTest, KeyLivesInOneFileUnderTheRoot) {
    EXPECT_EQ(key.filePath(), dir.path() + "/Software/Tolvane/Dovrel.reg");
    // Backslashes and slashes both separate the parts of a key, so the two spellings share one
    // file.
    EXPECT_EQ(RegistryKey(dir.path(), "Software/Tolvane/Dovrel").filePath(), key.filePath());
    EXPECT_FALSE(key.exists());
    EXPECT_FALSE(key.open());
    EXPECT_FALSE(key.set("A", "1")) << "not open";
    ASSERT_TRUE(key.create());
    EXPECT_TRUE(fileExists(key.filePath()));
    EXPECT_TRUE(key.exists());
    ASSERT_TRUE(key.open());
    EXPECT_FALSE(key.get("A").has_value());
    EXPECT_TRUE(key.create()) << "an existing key is kept";
}

TEST_F(RegistryStoreTest, ValuesSurviveAReopen) {
    ASSERT_TRUE(key.create());
    ASSERT_TRUE(key.open());
    // Values chosen to upset a line-based format: separators, escape signs, line ends, an empty
    // text, and two names that differ in case alone.
    const std::map<std::string, std::string> values{
        {"Bytes", everyByte()},
        {"Equals", "a=b==c="},
        {"Percent", "%25%%"},
        {"Backslash", "C:\\Music\\"},
        {"Lines", "one\r\ntwo\nthree\r"},
        {"Empty", ""},
        {"name", "lower"},
        {"Name", "upper"},
    };
    ASSERT_TRUE(key.setAll(values));
    // A single set adds to what setAll wrote; the reopened key has both.
    ASSERT_TRUE(key.set("Later", "x"));

    RegistryKey again(dir.path(), "Software\\Tolvane\\Dovrel");
    ASSERT_TRUE(again.open());
    for (const auto& [name, value] : values) EXPECT_EQ(again.get(name), value) << name;
    EXPECT_EQ(again.get("Later"), "x");
    EXPECT_FALSE(again.get("NAME").has_value()) << "names are case-sensitive";
    again.close();
    EXPECT_FALSE(again.get("Later").has_value()) << "a closed key has no values";
}

TEST_F(RegistryStoreTest, FileTextIsPrintableAndSorted) {
    // The length of 8 is given because the text contains a zero byte, at which the literal would
    // otherwise end.
    const std::string text =
        encodeRegistryFile({{"b", "x y"}, {"a", std::string("%=\n\\\0~\x7F\xFF", 8)}});
    // In a value the equals sign stays as it is, since the first one on the line is the separator.
    // Percent, backslash, the line end, zero, 7F and FF turn into escapes, while the tilde and the
    // space stay readable.
    EXPECT_EQ(text, "# Tolvane registry key\na=%25=%0A%5C%00~%7F%FF\nb=x y\n");
    const auto decoded = decodeRegistryFile(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->at("a"), std::string("%=\n\\\0~\x7F\xFF", 8));
}

TEST_F(RegistryStoreTest, EncodeDecodeRoundTrip) {
    // Unescaped, the name with an equals sign would be split too early, and the one starting with
    // a hash would be read as a comment.
    const std::map<std::string, std::string> values{
        {"Bytes", everyByte()},
        {"Odd=Name", "v"},
        {"#Hash", "h"},
        {"Sp ace", " leading and trailing "},
    };
    EXPECT_EQ(decodeRegistryFile(encodeRegistryFile(values)), values);
}

TEST_F(RegistryStoreTest, LongValuesAreCutTo511) {
    const std::string longValue(600, 'v');
    const std::string cut(RegistryKey::MaxValueLength, 'v');
    ASSERT_TRUE(key.create());
    ASSERT_TRUE(key.open());
    ASSERT_TRUE(key.set("Long", longValue));
    // The open key already holds the cut value, so it agrees with what a reopened one reads.
    EXPECT_EQ(key.get("Long"), cut);
    RegistryKey again(dir.path(), "Software\\Tolvane\\Dovrel");
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.get("Long"), cut);

    // A file edited by hand with a longer value is cut on read as well.
    const auto decoded = decodeRegistryFile("Long=" + longValue + "\n");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->at("Long"), cut);
    EXPECT_EQ(encodeRegistryFile({{"L", longValue}}), "# Tolvane registry key\nL=" + cut + "\n");
}

TEST_F(RegistryStoreTest, DecodeRefusesMalformedText) {
    // One bad line refuses the whole text. The cases are a missing separator, an empty name,
    // broken escapes in values and names, raw control or non-ASCII bytes, and a name given twice.
    const char* bad[] = {
        "NoEquals\n",       "=value\n",      "a=%4\n",         "a=%G0\n",  "a=%\n",
        "a=x\r\n",          "a=\tb\n",       "a=1\na=2\n",     "a=\x01\n", "a=\xC3\xA9\n",
        "%zz=1\n",          "%=1\n",
    };
    for (const char* text : bad) EXPECT_FALSE(decodeRegistryFile(text).has_value()) << text;

    // Comments and blank lines count for nothing, the last line may lack its line end, and an
    // empty value is still a value.
    struct Good {
        const char* text;
        std::size_t count;
    } good[] = {
        {"", 0}, {"# Tolvane registry key\n", 0}, {"a=b", 1}, {"a=\n\nb=c\n", 2}, {"# note\na=%41%62\n", 1},
    };
    for (const Good& g : good) {
        const auto values = decodeRegistryFile(g.text);
        ASSERT_TRUE(values.has_value()) << g.text;
        EXPECT_EQ(values->size(), g.count) << g.text;
    }
    EXPECT_EQ(decodeRegistryFile("a=%41%62")->at("a"), "Ab");
}

TEST_F(RegistryStoreTest, MalformedKeyFileDoesNotOpen) {
    ASSERT_TRUE(key.create());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // key is opened.
    std::ofstream(key.filePath()) << "garbage without separator\n";
    EXPECT_FALSE(key.open());
}

TEST_F(RegistryStoreTest, FailedWriteKeepsFileAndValues) {
    ASSERT_TRUE(key.create());
    ASSERT_TRUE(key.open());
    ASSERT_TRUE(key.set("A", "first"));
    const auto before = readFile(key.filePath());
    ASSERT_TRUE(before.has_value());

    // Root is not subject to permission bits, so a file-size limit makes the write fail.
    struct sigaction ignore{}, old{};
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Going by the encoded format, the file holds 31 bytes now: 23 for the header line and 8 for
    // A=first. The limit becomes 39, while a value of 300 characters needs 326.
    small.rlim_cur = before->size() + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are only stored here. The limit and the signal action are restored before
    // anything is checked, since a failing check prints, and output sent to a file would meet the
    // same limit.
    const bool wrote = key.set("A", std::string(300, 'z'));
    const bool wroteAll = key.setAll({{"A", std::string(300, 'y')}, {"B", "new"}});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(wrote);
    EXPECT_FALSE(wroteAll);
    EXPECT_EQ(key.get("A"), "first");
    // setAll is all or nothing: B would have been a new name, and it must not show up in memory
    // when the file did not change.
    EXPECT_FALSE(key.get("B").has_value());
    EXPECT_EQ(readFile(key.filePath()), before);
    const auto entries = listDirectory(dir.path() + "/Software/Tolvane");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u) << "no temp file left behind";
    EXPECT_EQ(entries->front().name, "Dovrel.reg");
}

TEST_F(RegistryStoreTest, CreateFailsWhenTheRootIsAFile) {
    std::ofstream(dir.file("root")) << "x";
    // The root is a regular file, so no folder can be made below it, and the attempt must leave
    // its content alone.
    RegistryKey k(dir.file("root"), "Software\\Tolvane\\Dovrel");
    EXPECT_FALSE(k.create());
    EXPECT_FALSE(k.exists());
    EXPECT_EQ(readFile(dir.file("root")), "x");
}

TEST_F(RegistryStoreTest, EmptyNameIsRefused) {
    ASSERT_TRUE(key.create());
    ASSERT_TRUE(key.open());
    EXPECT_FALSE(key.set("", "x"));
}

}  // namespace
}  // namespace tdv::platform
