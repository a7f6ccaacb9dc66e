#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Parsed {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
    std::string home = "unset";
    int seconds = 5;
    bool verbose = false;
};

Parsed parse(std::vector<const char*> args)
{
    Parsed parsed;
    platform::CommandLine commandLine("velmora", "1.2.3", "A test program.");
    commandLine.addString("--home", "DIR", "home folder", parsed.home);
    commandLine.addInt("--seconds", "N", "session length", parsed.seconds, 0, 100);
    commandLine.addFlag("--verbose", "more lines", parsed.verbose);
    args.insert(args.begin(), "velmora");
    std::ostringstream out, err;
    parsed.exitCode = commandLine.parse(int(args.size()), args.data(), out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

} // namespace

TEST(CommandLine, AcceptsEveryDeclaredFormAndGoesOn)
{
    const Parsed parsed = parse({"--home", "/tmp/h", "--seconds=0", "--verbose"});
    EXPECT_FALSE(parsed.exitCode);
    EXPECT_EQ(parsed.home, "/tmp/h");
    EXPECT_EQ(parsed.seconds, 0);
    EXPECT_TRUE(parsed.verbose);
    EXPECT_EQ(parsed.out + parsed.err, "");

    EXPECT_FALSE(parse({}).exitCode);
    EXPECT_EQ(parse({"--seconds", "100"}).seconds, 100);
}

TEST(CommandLine, HelpAndVersionAnswerOnStdoutAndExitZero)
{
    const Parsed help = parse({"--seconds", "3", "--help", "--bogus"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: velmora [options]"), std::string::npos);
    EXPECT_NE(help.out.find("--seconds N"), std::string::npos);
    EXPECT_NE(help.out.find("--home DIR"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "velmora 1.2.3\n");
}

TEST(CommandLine, EveryMistakeIsOneLineAndExitTwo)
{
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-"}, "unexpected argument '-'"},
        {{"room"}, "unexpected argument 'room'"},
        {{"--"}, "unexpected argument '--'"},
        {{"--seconds"}, "option '--seconds' needs a value N"},
        {{"--home", ""}, "option '--home' needs a value DIR, not an empty one"},
        {{"--home="}, "option '--home' needs a value DIR, not an empty one"},
        {{"--seconds", "abc"}, "option '--seconds' wants a whole number from 0 to 100, not 'abc'"},
        {{"--seconds", "5s"}, "option '--seconds' wants a whole number from 0 to 100, not '5s'"},
        {{"--seconds", "-1"}, "option '--seconds' wants a whole number from 0 to 100, not '-1'"},
        {{"--seconds", "101"}, "option '--seconds' wants a whole number from 0 to 100, not '101'"},
        {{"--seconds", "99999999999999999999"}, "wants a whole number"},
        {{"--verbose=yes"}, "option '--verbose' takes no value"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_EQ(parsed.out, "");
        EXPECT_NE(parsed.err.find(c.message), std::string::npos) << parsed.err;
        EXPECT_EQ(parsed.err.rfind("velmora: ", 0), 0u) << parsed.err;
        EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << parsed.err;
    }
}

TEST(CommandLine, RefusesOptionsDeclaredTwiceOrWithoutDashes)
{
    bool flag = false;
    platform::CommandLine commandLine("velmora", "1", "");
    commandLine.addFlag("--a", "", flag);
    EXPECT_THROW(commandLine.addFlag("--a", "", flag), std::logic_error);
    EXPECT_THROW(commandLine.addFlag("a", "", flag), std::logic_error);
    EXPECT_THROW(commandLine.addFlag("--", "", flag), std::logic_error);
    EXPECT_THROW(commandLine.addFlag("--help", "", flag), std::logic_error);
}
