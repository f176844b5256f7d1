#pragma once
// Command lines of "--name value" pairs, as the benchmarks and the
// reliability drivers take them.
#include <functional>
#include <string>

// Hands each pair to `take`, which returns false for a name it does not know.
// Throws std::invalid_argument on an unknown name or a missing value.
void ForEachOption(int argc, char** argv, const std::function<bool(const std::string& name, const std::string& value)>& take);
