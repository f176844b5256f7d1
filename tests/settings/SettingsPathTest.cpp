/*
 * Checks how the settings path is derived from an executable's path, and that the running program
 * finds its own path.
 */
#include "settings/SettingsPath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(SettingsPath, ReplacesTheExtensionOfTheLastComponent)
{
    struct Case {
        const char* exe;
        const char* ini;
    };
    // A leading dot counts as the start of an extension, so .counter becomes .ini;
    // std::filesystem's replace_extension would give .counter.ini.
    const Case cases[] = {
        {"/opt/board/counter.exe", "/opt/board/counter.ini"},
        {"/opt/board/counter", "/opt/board/counter.ini"},
        {"/opt/line.3/counter", "/opt/line.3/counter.ini"},      // a dot in a folder name
        {"/opt/line.3/counter.bin", "/opt/line.3/counter.ini"},
        {"/opt/board/counter.v2.bin", "/opt/board/counter.v2.ini"}, // several dots: the last one
        {"/opt/board/counter.", "/opt/board/counter.ini"},
        {"/opt/board/.counter", "/opt/board/.ini"},
        {"counter.exe", "counter.ini"},
        {"counter", "counter.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsPathFor(c.exe), c.ini) << c.exe;
}

// Needs Linux's /proc, and a test program named settings_tests: renaming the binary breaks the
// last check.
TEST(SettingsPath, ExecutablePathIsTheRealPathOfThisProgram)
{
    const std::string exe = ExecutablePath();
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(std::filesystem::path(exe).filename(), "settings_tests");
}

} // namespace
