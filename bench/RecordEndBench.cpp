// What reading the record's end costs a start of the board: ReadRecordEnd
// timed on the folder of a board that ran a year (a file a day), on one day's
// file a hundred times a busy day's size, and on an end whose hour lies
// beyond what a start reads (the most it reads). Beside each, reading the
// newest file whole. Files in the page cache, as after the board's own
// writes. Prints figures; asserts nothing.
//   morvex-bench-record [--runs N (50)]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "publish/Record.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kHead = std::string("\xEF\xBB\xBF") + publish::kRecordHeader + "\r\n";

// A day of a board: its hours, a start, some entries and silences.
std::string Day(int day, int hours, int eventsPerHour)
{
    std::string text = kHead;
    char line[200];
    int made = 1000;
    for (int h = 0; h < hours; ++h) {
        for (int e = 0; e < eventsPerHour; ++e) {
            std::snprintf(line, sizeof line, "2026-03-%02dT%02d:%02d:00+01:00;%s;;;%d;1500;%d;;;;Šroub M8\r\n", day, h % 24,
                          e % 60, e % 2 ? "odpovídá" : "bez odezvy", made, 1500 - made);
            text += line;
        }
        made += 120;
        std::snprintf(line, sizeof line,
                      "2026-03-%02dT%02d:00:00+01:00;hodina;2026-03-%02dT%02d:00:00+01:00;120;%d;1500;%d;0;;;Šroub M8\r\n",
                      day, (h + 1) % 24, day, h % 24, made, 1500 - made);
        text += line;
    }
    return text;
}

struct Figure {
    double median, least, most;
};

template <typename F>
Figure Time(int runs, F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void Print(const char* name, const Figure& f, const char* what)
{
    std::printf("%s\t%.3f\t%.3f\t%.3f\t%s\n", name, f.median, f.least, f.most, what);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 50;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::atoi(argv[2]);
    if (runs <= 0) {
        std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
        return 2;
    }
    const auto quiet = [](const std::string&) {};
    std::printf("# median, least and most of %d runs, in milliseconds\n", runs);

    const TempDir year;
    for (int d = 0; d < 365; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "2025-%02d-%02d.csv", 1 + d / 31 % 12, 1 + d % 28);
        WriteFileBytes(year.File(name), Day(1 + d % 28, 24, 4));
    }
    WriteFileBytes(year.File("2026-03-05.csv"), Day(5, 24, 4));
    const std::string yearNewest = year.File("2026-03-05.csv");
    Print("year", Time(runs, [&] { publish::ReadRecordEnd(year.Path().string(), quiet); }),
          "a year of days, 24 hours and 96 other lines each");
    Print("year-whole", Time(runs, [&] { (void)ReadFileBytes(yearNewest); }), "its newest file read whole");

    const TempDir big;
    WriteFileBytes(big.File("2026-03-05.csv"), Day(5, 2400, 4));
    Print("big", Time(runs, [&] { publish::ReadRecordEnd(big.Path().string(), quiet); }),
          "one file of 2400 hours and 9600 other lines");
    Print("big-whole", Time(runs, [&] { (void)ReadFileBytes(big.File("2026-03-05.csv")); }), "the same read whole");

    // The hour first, then a device falling silent and answering 20000 times.
    const TempDir flapping;
    std::string day = Day(5, 1, 0);
    day += Day(5, 1, 20000).substr(kHead.size(), std::string::npos);
    day.resize(day.rfind("\r\n", day.size() - 3) + 2);  // without the closing hour
    WriteFileBytes(flapping.File("2026-03-05.csv"), day);
    Print("most", Time(runs, [&] { publish::ReadRecordEnd(flapping.Path().string(), quiet); }),
          "20000 lines after the hour: the most a start reads");
    Print("most-whole", Time(runs, [&] { (void)ReadFileBytes(flapping.File("2026-03-05.csv")); }),
          "the same read whole");
    std::printf("# file sizes: a day %zu bytes, the big one %ju, the one with 20000 lines %ju\n",
                Day(5, 24, 4).size(), static_cast<std::uintmax_t>(fs::file_size(big.File("2026-03-05.csv"))),
                static_cast<std::uintmax_t>(fs::file_size(flapping.File("2026-03-05.csv"))));
    return 0;
}
