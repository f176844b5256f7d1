#include "tests/support/Options.h"

#include <stdexcept>

void ForEachOption(int argc, char** argv, const std::function<bool(const std::string& name, const std::string& value)>& take)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + name);
        if (!take(name, argv[++i])) throw std::invalid_argument("unknown option " + name);
    }
}
