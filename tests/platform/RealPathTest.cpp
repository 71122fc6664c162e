/*
 * Builds a small tree of folders, files and links, and compares what realPath makes of each path
 * with the expected absolute path, or with nullopt where nothing can be resolved.
 */
#include "platform/RealPath.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tdv::platform {
namespace {

namespace fs = std::filesystem;

TEST(RealPath, ResolvesLinksDotsAndRepeatedSlashes) {
    test::TempDir tmp;
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // resolved form.
    const std::string root = fs::canonical(tmp.path()).string();
    fs::create_directories(root + "/a/b");
    fs::create_directories(root + "/elsewhere");
    std::ofstream(root + "/a/b/f.mp3") << "x";
    std::ofstream(root + "/elsewhere/g.mp3") << "y";
    fs::create_symlink(root + "/elsewhere", root + "/a/out");
    fs::create_symlink("b/f.mp3", root + "/a/rel.mp3");

    // In the climbing case /a/out leads to /elsewhere, its parent is the root, and the root has no
    // b/f.mp3. In the case with the zero byte, a C string would end right after f.mp3 and resolve,
    // so the whole text has to be refused.
    struct Case {
        std::string path;
        std::optional<std::string> real;
    } cases[] = {
        {root + "/a/b/f.mp3", root + "/a/b/f.mp3"},
        {root + "//a/./b//f.mp3", root + "/a/b/f.mp3"},
        {root + "/a/b/../b/f.mp3", root + "/a/b/f.mp3"},
        {root + "/a/out/g.mp3", root + "/elsewhere/g.mp3"},  // a folder link is followed
        {root + "/a/rel.mp3", root + "/a/b/f.mp3"},          // a relative file link too
        {root + "/a/out/../b/f.mp3", std::nullopt},           // ".." after a link climbs from its target
        {root + "/a/b/missing.mp3", std::nullopt},
        {root + "/a/b/f.mp3" + std::string(1, '\0') + "/../../out/g.mp3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(realPath(c.path), c.real);
    }
}

}  // namespace
}  // namespace tdv::platform
