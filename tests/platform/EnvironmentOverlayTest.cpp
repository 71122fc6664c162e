// A variable added to the environment for one call: there during the call, gone after it
// with the environment exactly as before, and a value the user set is never replaced.
#include "platform/EnvironmentOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Has to stand outside the namespaces; declared inside them it would name a different variable.
extern char** environ;

namespace tdv::platform {
namespace {

// Copies the strings up to the null pointer that ends the array, so a later change to the
// environment cannot alter the saved list.
std::vector<std::string> environmentNow() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

TEST(EnvironmentOverlay, TheVariableIsThereForTheCallOnlyAndTheEnvironmentIsAsBeforeAfterIt) {
    ASSERT_EQ(std::getenv("TDV_OVERLAY_TEST"), nullptr);
    // Compared in addition to the entries: an equal pointer shows that the array itself is back,
    // not just one with the same content.
    char** const before = environ;
    const std::vector<std::string> entries = environmentNow();
    std::string seen;
    bool othersSeen = false;
    withEnvironmentVariable("TDV_OVERLAY_TEST", "1", [&] {
        const char* value = std::getenv("TDV_OVERLAY_TEST");
        seen = value ? value : "(unset)";
        // Looks up the first variable by the part before its equals sign, so "HOME=/root" is
        // sought as "HOME". An empty environment has nothing to hide and counts as seen.
        othersSeen = entries.empty() || std::getenv(entries.front().substr(0, entries.front().find('=')).c_str());
    });
    EXPECT_EQ(seen, "1");
    EXPECT_TRUE(othersSeen) << "the rest of the environment stays visible during the call";
    EXPECT_EQ(std::getenv("TDV_OVERLAY_TEST"), nullptr);
    EXPECT_EQ(environ, before);
    EXPECT_EQ(environmentNow(), entries);
}

TEST(EnvironmentOverlay, AValueTheUserSetHoldsAndStays) {
    ASSERT_EQ(::setenv("TDV_OVERLAY_TEST", "0", 1), 0);
    std::string seen;
    withEnvironmentVariable("TDV_OVERLAY_TEST", "1", [&] { seen = std::getenv("TDV_OVERLAY_TEST"); });
    EXPECT_EQ(seen, "0");
    ASSERT_NE(std::getenv("TDV_OVERLAY_TEST"), nullptr);
    EXPECT_STREQ(std::getenv("TDV_OVERLAY_TEST"), "0");
    ::unsetenv("TDV_OVERLAY_TEST");
}

TEST(EnvironmentOverlay, OneOverlayAfterAnotherLeavesNoTrace) {
    const std::vector<std::string> entries = environmentNow();
    for (int i = 0; i < 3; ++i) {
        bool seen = false;
        withEnvironmentVariable("TDV_OVERLAY_TEST", std::to_string(i), [&] {
            const char* value = std::getenv("TDV_OVERLAY_TEST");
            // The value differs in each round, 0, 1, then 2. As a value already set is kept, one
            // left over from the round before would show up here.
            seen = value && value == std::to_string(i);
        });
        EXPECT_TRUE(seen) << i;
    }
    EXPECT_EQ(environmentNow(), entries);
}

}  // namespace
}  // namespace tdv::platform
