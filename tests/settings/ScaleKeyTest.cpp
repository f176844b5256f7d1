// Program/Meritko: the factor a plant draws its board at, or "auto".
#include "settings/Program.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

namespace {

using ScaleKeyTest = TempFolderTest;

// Auto is returned as nullopt, both when it is asked for and when the value is refused. The factor
// alone cannot tell these apart, so each row also states whether a line is reported.
TEST_F(ScaleKeyTest, FactorsInRangeAreTakenAndAnythingElseIsAutoWithOneLine)
{
    struct Row {
        const char* file; // the [Program] lines, or none
        std::optional<double> factor;
        bool said;
    };
    // The refused rows mark the limits of the notation: digits with at most one comma or point,
    // and digits on both sides of it. Signs, exponents, hexadecimal and inner blanks are out, so
    // 1,5 is taken but 1. and ,5 are not.
    const Row rows[] = {
        {"", std::nullopt, false},                    // a file from the Windows board
        {"Meritko=\r\n", std::nullopt, false},        // empty: as missing
        {"Meritko=auto\r\n", std::nullopt, false},
        {"Meritko=Auto\r\n", std::nullopt, false},
        {"Meritko=1\r\n", 1.0, false},
        {"Meritko=0,75\r\n", 0.75, false},            // the Czech decimal comma
        {"Meritko=0.75\r\n", 0.75, false},
        {"Meritko=0,6667\r\n", 0.6667, false},
        {"Meritko=0,25\r\n", 0.25, false},            // both ends belong to the range
        {"Meritko=4\r\n", 4.0, false},
        {"Meritko=4,000\r\n", 4.0, false},
        {"Meritko=  1,5  \r\n", 1.5, false},          // blanks around a value are the file's
        {"Meritko=0,24\r\n", std::nullopt, true},
        {"Meritko=4,01\r\n", std::nullopt, true},
        {"Meritko=0\r\n", std::nullopt, true},
        {"Meritko=-1\r\n", std::nullopt, true},
        {"Meritko=+1\r\n", std::nullopt, true},
        {"Meritko=1,5,0\r\n", std::nullopt, true},
        {"Meritko=1.5.\r\n", std::nullopt, true},
        {"Meritko=1.\r\n", std::nullopt, true},
        {"Meritko=,5\r\n", std::nullopt, true},
        {"Meritko=1e0\r\n", std::nullopt, true},
        {"Meritko=0x1\r\n", std::nullopt, true},
        {"Meritko=1 5\r\n", std::nullopt, true},
        {"Meritko=automat\r\n", std::nullopt, true},
        {"Meritko=75%\r\n", std::nullopt, true},
    };
    for (const Row& r : rows) {
        // The Port line keeps the section present and filled even in the row that adds no Meritko
        // line.
        Put(std::string("[Program]\r\nPort=COM2\r\n") + r.file);
        std::ostringstream report;
        const std::optional<double> factor = ReadScaleFactor(TIniFile(path), report);
        const std::string said = report.str();
        // The comparison is exact, so 0,6667 must give the very same double as the literal 0.6667.
        EXPECT_EQ(factor, r.factor) << r.file;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), r.said ? 1 : 0) << r.file << said;
    }
}

TEST_F(ScaleKeyTest, TheLineNamesTheKeyTheValueAndWhatIsUsed)
{
    // 5 is a well-formed number above the upper end of 4, so it is the range that refuses it.
    Put("[Program]\r\nMeritko=5\r\n");
    std::ostringstream report;
    EXPECT_EQ(ReadScaleFactor(TIniFile(path), report), std::nullopt);
    EXPECT_EQ(report.str(), "settings: Program/Meritko=\"5\" is not auto or a factor from 0,25 to 4; auto is used\n");
}

} // namespace
