#include "settings/Program.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ProgramTest = TempFolderTest;

TEST_F(ProgramTest, StartUpWithoutAFileGivesTheDefaultsAndCreatesNothing)
{
    const TIniFile ini(path);
    EXPECT_EQ(ReadProductText(ini), DefaultProductText());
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
    for (const Case& c : cases) {
        TIniFile ini(path);
        WriteProductText(ini, c.product);
        WritePlan(ini, c.plan);
        const TIniFile afterRestart(path);
        EXPECT_EQ(ReadProductText(afterRestart), c.product);
        EXPECT_EQ(ReadPlan(afterRestart), c.plan);
    }
    EXPECT_NE(Get().find("Plan=0\r\n"), std::string::npos);
}

TEST_F(ProgramTest, AnEmptyPortIsNotTheDefault)
{
    Put("[Program]\r\nPort=\r\n");
    EXPECT_EQ(ReadPortName(TIniFile(path)), "");
    Put("[Program]\r\nPort=/dev/ttyUSB0\r\n");
    EXPECT_EQ(ReadPortName(TIniFile(path)), "/dev/ttyUSB0");
}

} // namespace
