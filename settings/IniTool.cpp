// morvex-ini: reads and writes one value of a settings file with the board's
// own store, for scripts and tests.
//   morvex-ini FILE get SECTION KEY   prints the value; exit 3 when missing
//   morvex-ini FILE set SECTION KEY VALUE
#include <cstdio>
#include <exception>
#include <string>

#include "settings/IniFile.h"

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FILE get SECTION KEY | FILE set SECTION KEY VALUE\n", argv[0]);
        return 2;
    }
    TIniFile ini(argv[1]);
    const std::string verb = argv[2];
    try {
        if (verb == "get" && argc == 5) {
            // A default no file can hold tells a missing key from an empty one.
            const std::string missing("\n");
            std::string value = ini.ReadString(argv[3], argv[4], missing);
            if (value == missing) return 3;
            std::printf("%s\n", value.c_str());
            return 0;
        }
        if (verb == "set" && argc == 6) {
            ini.WriteString(argv[3], argv[4], argv[5]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s FILE get SECTION KEY | FILE set SECTION KEY VALUE\n", argv[0]);
    return 2;
}
