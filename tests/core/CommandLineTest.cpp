/*
 * Runs two tables of argument lists through parseCommandLine: lists that must parse and lists that
 * must be refused. An accepted row states all five compared fields, so it also checks the defaults
 * of the switches it leaves out. A refused row must give no command line and an error text that
 * names the offending switch or value. The lists hold only the arguments, without a program name.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace tdv::core {
namespace {

// Rows are filled by position. A row that sets nothing reads "", "", 1.0, false, "" after its
// arguments.
struct GoodCase {
    std::vector<std::string> args;
    std::string home;
    std::string deployment;
    double timeScale;
    bool echo;
    std::string argument;
};

TEST(CommandLine, AcceptsEverySwitchFormAndTakesTheFirstPlainArgument) {
    // A switch value follows either "=" or as the next argument, and only the first "=" separates:
    // "--deployment=/d=x.ini" gives "/d=x.ini". A repeated switch takes the last value, while of
    // several plain arguments the first counts. After "--" even "--odd.tdm" is plain.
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
        {{"-x"}, "", "", 1.0, false, "-x"},                 // one dash: a path, not a switch
        {{"--", "--odd.tdm"}, "", "", 1.0, false, "--odd.tdm"},
        {{"--home", "/a", "--home=/b"}, "/b", "", 1.0, false, ""},
        {{"dir with space/t.tdm"}, "", "", 1.0, false, "dir with space/t.tdm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = parseCommandLine(c.args);
        // Must stop the test on failure, since the lines below dereference the optional.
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

TEST(CommandLine, RefusesUnknownSwitchesAndMissingOrBadValuesNamingThem) {
    // A time scale has to be a finite number above zero, written as a plain decimal with nothing
    // after it. That excludes "1e3" and "1.5x", although a C number parser would read at least
    // part of each. A switch without a value refuses one, as "--echo-history=yes" shows.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = parseCommandLine(c.args);
        EXPECT_FALSE(r.commandLine.has_value());
        // Looks for the name anywhere in the text, so the wording around it may change freely.
        EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace tdv::core
