/*
 * Reads and writes the [Program] settings through a TIniFile on a file in a fresh temporary
 * folder. The tests put bytes there or let the Write functions do it, then check what the Read
 * functions return, including their defaults and the lines they report for unusable values.
 */
#include "settings/Program.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using ProgramTest = TempFolderTest;

TEST_F(ProgramTest, StartUpWithoutAFileGivesTheDefaultsAndCreatesNothing)
{
    const TIniFile ini(path);
    EXPECT_EQ(ReadProductText(ini), DefaultProductText());
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test; the size check below then demands some text after the prefix.
    EXPECT_EQ(DefaultProductText().rfind("    Počítadlo kusů - ", 0), 0u);
    EXPECT_GT(DefaultProductText().size(), std::string("    Počítadlo kusů - ").size());
    EXPECT_EQ(ReadPlan(ini), 0);
    EXPECT_EQ(ReadPortName(ini), "COM1");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ProgramTest, EntriesSurviveARestart)
{
    struct Case {
        const char* product;
        std::int32_t plan;
    };
    const Case cases[] = {
        {"   Díl 42 - levý", 1000},  // leading blanks are the operator's
        {"", -5},                    // an empty designation stays empty
        {"\"Rám\" ", 0},
    };
    // The rows share one path, so the later ones overwrite the values of those before.
    for (const Case& c : cases) {
        TIniFile ini(path);
        WriteProductText(ini, c.product);
        WritePlan(ini, c.plan);
        // A second object on the same path sees only what has reached the file.
        const TIniFile afterRestart(path);
        EXPECT_EQ(ReadProductText(afterRestart), c.product);
        EXPECT_EQ(ReadPlan(afterRestart), c.plan);
    }
    // The last row wrote plan 0, which is also what ReadPlan gives for a missing key, so only the
    // bytes prove that it was stored.
    EXPECT_NE(Get().find("Plan=0\r\n"), std::string::npos);
}

TEST_F(ProgramTest, AnEmptyPortIsNotTheDefault)
{
    Put("[Program]\r\nPort=\r\n");
    EXPECT_EQ(ReadPortName(TIniFile(path)), "");
    Put("[Program]\r\nPort=/dev/ttyUSB0\r\n");
    EXPECT_EQ(ReadPortName(TIniFile(path)), "/dev/ttyUSB0");
}

TEST_F(ProgramTest, ObrazovkaKeepsTheScreenAwakeUnlessItIsZero)
{
    struct Case {
        const char* file;
        bool awake;
        const char* report;
    };
    const Case cases[] = {
        {"", true, ""},  // a file from the Windows board: as before
        {"[Program]\r\nObrazovka=\r\n", true, ""},
        {"[Program]\r\nObrazovka=1\r\n", true, ""},
        {"[program]\r\nOBRAZOVKA = 0 \r\n", false, ""},
        {"[Program]\r\nObrazovka=2\r\n", true,
         "settings: Program/Obrazovka=\"2\" is not one of 0, 1; 1 is used\n"},
        {"[Program]\r\nObrazovka=ne\r\n", true,
         "settings: Program/Obrazovka=\"ne\" is not a number; 1 is used\n"},
        {"[Program]\r\nObrazovka=0x0\r\n", false, ""},  // the board's integers take hexadecimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Put(c.file);
        // A new stream for each row keeps one row's message out of the next comparison.
        std::ostringstream report;
        EXPECT_EQ(ReadKeepScreenAwake(TIniFile(path), report), c.awake);
        EXPECT_EQ(report.str(), c.report);
    }
}

} // namespace
