// Form texts as the client and the admin write them, and the command line.
#include "refservice/Form.h"
#include "refservice/Options.h"

#include <gtest/gtest.h>

#include <map>

namespace tdv::refservice::test {
namespace {

// A repeated name keeps its first value: A is sent as 1 and later as 2, and get returns 1.
TEST(Form, ClientFormsSplitAtAmpersandAndTheFirstEqualsAndStayRaw) {
    // "B=x=y" is cut at its first "=" only, so the value keeps the second one. "D" has no "=" and
    // still counts as present.
    Form f = Form::parseRaw("A=1&B=x=y&C=&D&E=a%20b+c&A=2");
    EXPECT_EQ(f.get("A").value_or("?"), "1");
    EXPECT_EQ(f.get("B").value_or("?"), "x=y");
    // Present but empty differs from absent: here get returns an empty string, while for F it
    // returns no value. The "?" fallback keeps the two from being confused.
    EXPECT_EQ(f.get("C").value_or("?"), "");
    EXPECT_TRUE(f.has("D"));
    EXPECT_EQ(f.get("E").value_or("?"), "a%20b+c");
    EXPECT_FALSE(f.get("F"));
}

TEST(Form, AdminFormsArePercentDecoded) {
    // Decoding follows the split and covers names too, so "N%61me" is found as Name. A "%" without
    // two hex digits after it is kept as written, as in "100%" and "%zz".
    Form f = Form::parseEncoded("List=a+b%2C%3Fc&Bad=100%&Odd=%zz&N%61me=v");
    EXPECT_EQ(f.get("List").value_or("?"), "a b,?c");
    EXPECT_EQ(f.get("Bad").value_or("?"), "100%");
    EXPECT_EQ(f.get("Odd").value_or("?"), "%zz");
    EXPECT_EQ(f.get("Name").value_or("?"), "v");
}

TEST(Form, FormSafeIsUndoneForNamesAndPaths) {
    EXPECT_EQ(undoFormSafe("My*Song*<*More.mp3"), "My Song & More.mp3");
    // In a name "/" stands for "%". The path variant below must leave "/" alone, or every folder
    // separator would turn into a percent sign.
    EXPECT_EQ(undoFormSafe("100/*Hits>"), "100% Hits'");
    // A folder keeps its separators.
    EXPECT_EQ(undoFormSafePath("/home/u/>90s*Hits</x"), "/home/u/'90s Hits&/x");
}

TEST(Form, LineTextEscapesPercentAndBreaks) {
    // The "%" is escaped along with the line breaks; otherwise a text that already held "%0D"
    // couldn't be told from an escaped break. Spaces and tabs pass unless the second argument
    // lists them.
    EXPECT_EQ(escapeLineText("a%b\r\nc d\te"), "a%25b%0D%0Ac d\te");
    EXPECT_EQ(escapeLineText("c d\te", " \t"), "c%20d%09e");
}

std::optional<std::string> noEnv(const std::string&) { return std::nullopt; }

TEST(Options, DefaultsAndEverySwitch) {
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}};
    auto lookup = [&](const std::string& n) -> std::optional<std::string> {
        auto it = env.find(n);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto d = parseOptions({}, lookup);
    ASSERT_TRUE(d.options) << d.error;
    EXPECT_EQ(d.options->listenHost, "127.0.0.1");
    EXPECT_EQ(d.options->listenPort, 28080);
    EXPECT_EQ(d.options->dbPath, "/x/data/tolvane-refservice/service.db");
    EXPECT_TRUE(d.options->deploymentPath.empty());
    EXPECT_EQ(d.options->probeHost, "127.0.0.1");
    EXPECT_EQ(d.options->probePort, 8885);
    EXPECT_FALSE(d.options->probeListenGiven);
    EXPECT_EQ(d.options->probePorts, (std::vector<std::uint16_t>{8886, 8887, 8888, 8889}));

    env.erase("XDG_DATA_HOME");
    EXPECT_EQ(parseOptions({}, lookup).options->dbPath, "/home/u/.local/share/tolvane-refservice/service.db");

    auto all = parseOptions({"--listen", "0.0.0.0:0", "--db=/tmp/s.db", "--deployment", "/etc/d.ini",
                             "--add-member", "ann:pa:ss", "--add-member=bo:", "--public-host", "svc.example:81",
                             "--probe-listen", "0.0.0.0:0", "--probe-ports=7001,65535,7001"},
                            noEnv);
    ASSERT_TRUE(all.options) << all.error;
    EXPECT_EQ(all.options->listenHost, "0.0.0.0");
    EXPECT_EQ(all.options->listenPort, 0);
    EXPECT_EQ(all.options->dbPath, "/tmp/s.db");
    EXPECT_EQ(all.options->deploymentPath, "/etc/d.ini");
    ASSERT_EQ(all.options->members.size(), 2u);
    EXPECT_EQ(all.options->members[0], std::make_pair(std::string("ann"), std::string("pa:ss")));
    EXPECT_EQ(all.options->members[1], std::make_pair(std::string("bo"), std::string("")));
    EXPECT_EQ(all.options->publicHost, "svc.example:81");
    EXPECT_EQ(all.options->probeHost, "0.0.0.0");
    EXPECT_EQ(all.options->probePort, 0);
    EXPECT_TRUE(all.options->probeListenGiven);
    EXPECT_EQ(all.options->probePorts, (std::vector<std::uint16_t>{7001, 65535, 7001}));

    // The admin token lives beside the database unless named; the time scale is the client's kind.
    EXPECT_EQ(d.options->adminTokenPath, "/x/data/tolvane-refservice/admin-token");
    // Only the default data folder is the service's to tighten; a named one may be shared.
    EXPECT_TRUE(d.options->ownDataFolder);
    EXPECT_TRUE(parseOptions({"--db", "/home/u/.local/share/tolvane-refservice/other.db"}, lookup).options->ownDataFolder);
    EXPECT_FALSE(parseOptions({"--db", "/tmp/s.db"}, lookup).options->ownDataFolder);
    EXPECT_EQ(d.options->timeScale, 1.0);
    EXPECT_EQ(all.options->adminTokenPath, "/tmp/admin-token");
    auto scaled = parseOptions({"--db", "s.db", "--time-scale=0.01", "--admin-token-file", "/etc/t"}, noEnv);
    ASSERT_TRUE(scaled.options) << scaled.error;
    EXPECT_EQ(scaled.options->timeScale, 0.01);
    EXPECT_EQ(scaled.options->adminTokenPath, "/etc/t");
    EXPECT_EQ(parseOptions({"--db", "s.db"}, noEnv).options->adminTokenPath, "admin-token");

    auto none = parseOptions({"--db", "/d", "--probe-ports", ""}, noEnv);
    ASSERT_TRUE(none.options) << none.error;
    EXPECT_TRUE(none.options->probePorts.empty()) << "an empty list offers no candidates";
}

TEST(Options, BadSwitchesAreNamed) {
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "127.0.0.1"},       {"--listen", "127.0.0.1:65536"}, {"--listen", ":80"},
        {"--listen", "127.0.0.1:8x"},    {"--db"},                         {"--add-member", "nopassword"},
        {"--public-host", "a b"},        {"--public-host", "h:0x"},        {"--frobnicate"},
        {"stray"},                       {"--probe-listen", "8885"},       {"--probe-listen", "h:99999"},
        {"--probe-ports", "1,,2"},       {"--probe-ports", "0"},           {"--probe-ports", "70000"},
        {"--probe-ports", "5,"},         {"--probe-ports", "a"},           {"--time-scale", "0"},
        {"--time-scale", "-1"},          {"--time-scale", "fast"},         {"--admin-token-file", ""},
    };
    for (const auto& args : bad) {
        auto r = parseOptions(args, [](const std::string&) { return std::optional<std::string>("/h"); });
        EXPECT_FALSE(r.options) << args[0];
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_FALSE(parseOptions({}, noEnv).options);  // nowhere to put the database
    EXPECT_TRUE(parseOptions({"--db", "/tmp/x.db"}, noEnv).options);
}

}  // namespace
}  // namespace tdv::refservice::test
