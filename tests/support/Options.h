#pragma once
// Command lines of "--name value" pairs, as the benchmarks and the
// reliability drivers take them.
#include <exception>
#include <functional>
#include <string>

// Hands each pair to `take`, which returns false for a name it does not know.
// Throws std::invalid_argument on an unknown name or a missing value.
void ForEachOption(int argc, char** argv, const std::function<bool(const std::string& name, const std::string& value)>& take);

// Prints what is wrong with the command line and how it goes, and ends the
// program with status 2.
[[noreturn]] void ExitWithUsage(const char* program, const char* what, const char* usage);

// What `parse` makes of the command line; where it throws, the program ends
// with its usage.
template <class Parse>
auto OptionsOrExit(int argc, char** argv, const char* usage, Parse parse) -> decltype(parse(argc, argv))
{
    try {
        return parse(argc, argv);
    } catch (const std::exception& e) {
        ExitWithUsage(argv[0], e.what(), usage);
    }
}
