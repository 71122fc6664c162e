// Files the program keeps for itself: read only when regular, and the temp files of an
// atomic write that a crash left behind.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace tdv::platform {
namespace {

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ReadRegularFile, ReadsRegularFilesOnlyAndNeverBlocks) {
    test::TempDir dir;
    put(dir.file("plain"), "bytes");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink(dir.file("plain"), dir.file("link-to-plain"));
    std::filesystem::create_symlink("/dev/zero", dir.file("link-to-device"));
    struct Case {
        const char* name;
        std::optional<std::string> content;
    } cases[] = {
        {"plain", "bytes"},          {"link-to-plain", "bytes"}, {"fifo", std::nullopt},
        {"folder", std::nullopt},    {"link-to-device", std::nullopt}, {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRegularFile(dir.file(c.name)), c.content);
    }
    EXPECT_EQ(readRegularFile(dir.file("plain"), 3), "byt");
}

TEST(AtomicWriteLeftovers, OnlyTheTempFilesOfThatTargetGo) {
    test::TempDir dir;
    const std::string target = dir.file("tdvCache.dat");
    put(target, "kept");
    const std::vector<std::string> leftovers{"tdvCache.dat.tmp-a1B2c3", "tdvCache.dat.tmp-ZZZZZZ"};
    const std::vector<std::string> others{
        "tdvCache.dat.tmp-abc",      // not six characters
        "tdvCache.dat.tmp-abcdefg",  // seven
        "tdvCache.dat.tmp-ab.def",   // not letters and digits
        "other.dat.tmp-abcdef",      // another target's
        "xtdvCache.dat.tmp-abcdef",
        "tdvCache.dat.tmp-",
    };
    for (const auto& n : leftovers) put(dir.file(n), "half");
    for (const auto& n : others) put(dir.file(n), "mine");
    std::filesystem::create_directory(dir.file("tdvCache.dat.tmp-folder"));  // not a file: stays
    std::filesystem::create_symlink(target, dir.file("tdvCache.dat.tmp-linked"));  // a link: stays

    EXPECT_EQ(removeAtomicWriteLeftovers(target), leftovers.size());
    for (const auto& n : leftovers) EXPECT_FALSE(std::filesystem::exists(dir.file(n))) << n;
    for (const auto& n : others) EXPECT_TRUE(std::filesystem::exists(dir.file(n))) << n;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("tdvCache.dat.tmp-folder")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("tdvCache.dat.tmp-linked")));
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(removeAtomicWriteLeftovers(dir.file("missing-folder/x")), 0u);
}

}  // namespace
}  // namespace tdv::platform
