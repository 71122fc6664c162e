/*
 * Pins down parseCommandLine, commandLineUsage and switchesToPassOn, mostly through tables of
 * argument lists that are parsed and compared with expected results. A parse gives either a
 * command line or an error text, so the tests of good input assert that the value is there before
 * reading its fields. The last test sends parsed results through switchesToPassOn and back into
 * the parser, which ties the two together: what one writes the other must read as the same values.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace tdv::core {
namespace {

// Expected values for one argument list. The table fills the fields by position, so their order
// matters; empty text, 1.0 and false are what the parser gives when a switch is absent.
struct GoodCase {
    std::vector<std::string> args;
    std::string home;
    std::string deployment;
    double timeScale;
    bool echo;
    std::string argument;
};

TEST(CommandLine, AcceptsEverySwitchFormAndTakesTheFirstPlainArgument) {
    const GoodCase cases[] = {
        {{}, "", "", 1.0, false, ""},
        {{"ticket.tdm"}, "", "", 1.0, false, "ticket.tdm"},
        {{"none"}, "", "", 1.0, false, "none"},
        {{"--home", "/h", "a.tdm"}, "/h", "", 1.0, false, "a.tdm"},
        {{"--home=/h"}, "/h", "", 1.0, false, ""},
        {{"a.tdm", "--home", "/h"}, "/h", "", 1.0, false, "a.tdm"},
        {{"--deployment", "/d.ini"}, "", "/d.ini", 1.0, false, ""},
        {{"--deployment=/d=x.ini"}, "", "/d=x.ini", 1.0, false, ""},
        {{"--time-scale=0.05"}, "", "", 0.05, false, ""},
        {{"--time-scale=2"}, "", "", 2.0, false, ""},
        {{"--time-scale", "0.5"}, "", "", 0.5, false, ""},
        {{"--echo-history", "none"}, "", "", 1.0, true, "none"},
        {{"first", "second"}, "", "", 1.0, false, "first"},
        {{"-x.tdm"}, "", "", 1.0, false, "-x.tdm"},         // one dash and more: a path
        {{"--", "-h"}, "", "", 1.0, false, "-h"},
        {{"--", "--odd.tdm"}, "", "", 1.0, false, "--odd.tdm"},
        {{"--home", "/a", "--home=/b"}, "/b", "", 1.0, false, ""},
        {{"dir with space/t.tdm"}, "", "", 1.0, false, "dir with space/t.tdm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = parseCommandLine(c.args);
        ASSERT_TRUE(r.commandLine.has_value()) << r.error;
        EXPECT_EQ(r.commandLine->home, c.home);
        EXPECT_EQ(r.commandLine->deploymentFile, c.deployment);
        EXPECT_DOUBLE_EQ(r.commandLine->timeScale, c.timeScale);
        EXPECT_EQ(r.commandLine->echoHistory, c.echo);
        EXPECT_EQ(r.commandLine->argument, c.argument);
    }
}

struct BadCase {
    std::vector<std::string> args;
    std::string named;  // the error text must name this
};

// A time scale must be a plain decimal above zero: 0, -1, inf, nan, the exponent form 1e3 and
// trailing letters are refused. Switches that take no value refuse one, and those that need one
// refuse an empty one.
TEST(CommandLine, RefusesUnknownSwitchesAndMissingOrBadValuesNamingThem) {
    const BadCase cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--frob=1"}, "--frob"},
        {{"--home"}, "--home"},
        {{"--home="}, "--home"},
        {{"a.tdm", "--deployment"}, "--deployment"},
        {{"--time-scale"}, "--time-scale"},
        {{"--time-scale=0"}, "--time-scale"},
        {{"--time-scale=-1"}, "--time-scale"},
        {{"--time-scale=abc"}, "abc"},
        {{"--time-scale=1.5x"}, "1.5x"},
        {{"--time-scale=inf"}, "inf"},
        {{"--time-scale=nan"}, "nan"},
        {{"--time-scale=1e3"}, "1e3"},
        {{"--echo-history=yes"}, "--echo-history"},
        {{"-x"}, "-x"},  // a mistyped switch, not a ticket path
        {{"--version=2"}, "--version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = parseCommandLine(c.args);
        EXPECT_FALSE(r.commandLine.has_value());
        EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
    }
}

// Asking for help does not stop the parse or count as an error: both flags can be set at once, and
// a ticket beside them is accepted.
TEST(CommandLine, HelpAndVersionAreAskedForAnywhereBeforeTheSeparator) {
    struct Case {
        std::vector<std::string> args;
        bool help, version;
    } cases[] = {
        {{"--help"}, true, false}, {{"-h"}, true, false},        {{"t.tdm", "--help"}, true, false},
        {{"--version"}, false, true}, {{"--help", "--version"}, true, true}, {{"t.tdm"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = parseCommandLine(c.args);
        ASSERT_TRUE(r.commandLine.has_value()) << r.error;
        EXPECT_EQ(r.commandLine->help, c.help);
        EXPECT_EQ(r.commandLine->version, c.version);
    }
}

TEST(CommandLine, TheUsageNamesTheTicketAndEverySwitch) {
    const std::string usage = commandLineUsage("tolvane-dovrel");
    // rfind from position 0 can match at the start only, so this is a test for a prefix.
    EXPECT_EQ(usage.rfind("Usage: tolvane-dovrel [SWITCHES] [TICKET]\n", 0), 0u);
    for (const char* word : {"--home", "--deployment", "--time-scale", "--echo-history", "--echo-transfers", "--headless", "--version",
                             "--help", "-h", "TICKET", "none"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    // Every switch the usage names is one the parser takes.
    for (const char* accepted : {"--home=/h", "--deployment=/d", "--time-scale=2", "--echo-history", "--echo-transfers", "--headless",
                                 "--version", "--help", "-h"})
        EXPECT_TRUE(parseCommandLine({accepted}).commandLine.has_value()) << accepted;
}

TEST(CommandLine, TheSwitchesPassedOnAfterAnEmptyArgumentReadBackAsTheSameValues) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--home", "/h", "--deployment=/d.ini", "--time-scale=0.001", "--echo-history", "t.tdm"},
        {"--home=--odd home", "--time-scale", "0.3"},
        {"--headless", "--time-scale=2.5", "--echo-transfers", "none"},
        {"--time-scale=0.000000000123456789"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto first = parseCommandLine(args);
        ASSERT_TRUE(first.commandLine.has_value()) << first.error;
        // The leading empty string takes the place of the first plain argument, so nothing after
        // it can become the argument on restart.
        std::vector<std::string> restart{""};
        for (const auto& s : switchesToPassOn(*first.commandLine)) restart.push_back(s);
        const auto again = parseCommandLine(restart);
        ASSERT_TRUE(again.commandLine.has_value()) << again.error;
        EXPECT_EQ(again.commandLine->argument, "") << "the empty argument stays the program's argument";
        EXPECT_EQ(again.commandLine->home, first.commandLine->home);
        EXPECT_EQ(again.commandLine->deploymentFile, first.commandLine->deploymentFile);
        // Compared exactly, not nearly: the text passed on needs enough digits to give the same
        // double, and no exponent, which the parser refuses. The 0.000000000123456789 case tests
        // both.
        EXPECT_EQ(again.commandLine->timeScale, first.commandLine->timeScale);
        EXPECT_EQ(again.commandLine->echoHistory, first.commandLine->echoHistory);
        EXPECT_EQ(again.commandLine->headless, first.commandLine->headless);
        EXPECT_EQ(again.commandLine->echoTransfers, first.commandLine->echoTransfers);
    }
    // No switch given, none passed on; a ticket path or "none" never is.
    EXPECT_TRUE(switchesToPassOn(*parseCommandLine({"t.tdm"}).commandLine).empty());
    // The order is set by the function, not by the input: --home comes first although it was given
    // last, and its value is a separate argument.
    EXPECT_EQ(switchesToPassOn(*parseCommandLine({"none", "--echo-history", "--home", "/h"}).commandLine),
              (std::vector<std::string>{"--home", "/h", "--echo-history"}));
}

}  // namespace
}  // namespace tdv::core
