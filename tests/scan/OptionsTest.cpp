/*
 * Checks how the scan's command line becomes Options, and the exact message for each argument
 * refused. Every case goes through Parse, which returns either the options or nothing with the
 * reason in its error string. The defaults are checked first, then one command line that sets many
 * options at once, then the refusals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/Options.h"

namespace {

using namespace scan;

// Adds the program name that argv starts with. The vector is taken by value, so the caller's row
// stays as it was. No null pointer follows the last argument, so ParseOptions has to go by the
// count.
std::optional<Options> Parse(std::vector<const char*> args, std::string& error)
{
    args.insert(args.begin(), "morvex-scan");
    return ParseOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(ScanOptions, WithoutNarrowingEverythingTheBoardTakesIsTried)
{
    std::string error;
    const auto o = Parse({"/dev/ttyUSB0"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, "/dev/ttyUSB0");
    EXPECT_EQ(o->bauds.size(), 8u);
    EXPECT_EQ(o->parities.size(), 4u);
    // Fatal if wrong, since front() and back() below need a list that is not empty.
    ASSERT_EQ(o->addresses.size(), 247u);
    EXPECT_EQ(o->addresses.front(), 1);
    EXPECT_EQ(o->addresses.back(), 247);
    EXPECT_EQ(o->reg, 4);
    EXPECT_FALSE(o->replyMs);  // the port's kind decides
    EXPECT_FALSE(o->all);
    EXPECT_FALSE(o->lineNarrowed);
    EXPECT_TRUE(o->ini.empty());
}

TEST(ScanOptions, EachOptionAndWhatIsRefused)
{
    std::string error;
    const auto o = Parse({"--addresses", "1-10", "--bauds", "9600,19200", "--parities", "none,even", "--register",
                          "100", "--timeout", "250", "--all", "--ini", "run/x.ini", "COM3"},
                         error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->addresses.size(), 10u);
    EXPECT_EQ(o->bauds, (std::vector<int>{9600, 19200}));
    EXPECT_EQ(o->parities.size(), 2u);
    EXPECT_EQ(o->reg, 100);
    EXPECT_EQ(o->replyMs, 250);
    EXPECT_TRUE(o->all);
    EXPECT_TRUE(o->lineNarrowed);
    EXPECT_EQ(o->ini, "run/x.ini");
    EXPECT_EQ(o->port, "COM3");

    const struct {
        std::vector<const char*> args;
        const char* error;
    } refused[] = {
        {{}, "no port given"},
        {{"a", "b"}, "one port only"},
        {{"--addresses", "0-3", "p"}, "--addresses 0-3 is not valid"},
        {{"--bauds", "9601", "p"}, "--bauds 9601 is not valid"},
        {{"--parities", "space", "p"}, "--parities space is not valid"},
        {{"--register", "65535", "p"}, "--register 65535 is not valid"},
        {{"--timeout", "9", "p"}, "--timeout 9 is not valid"},
        {{"--timeout", "10001", "p"}, "--timeout 10001 is not valid"},
        {{"--ini", "", "p"}, "--ini  is not valid"},
        {{"p", "--timeout"}, "--timeout needs a value"},
        {{"--fast", "p"}, "unknown option --fast"},
    };
    for (const auto& row : refused) {
        // A fresh string for each row, so a message left by the row before cannot pass for this
        // one.
        std::string why;
        EXPECT_FALSE(Parse(row.args, why)) << row.error;
        EXPECT_EQ(why, row.error);
    }
    // Help needs no port, though an empty command line is refused for lacking one.
    const auto help = Parse({"--help"}, error);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
}

} // namespace
