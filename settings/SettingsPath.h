#pragma once
// Where the settings file lies: beside the executable, named after it.
#include <string>
#include <string_view>

// The real path of the running executable, symlinks resolved. Throws
// tk::Exception when the system cannot tell it.
std::string ExecutablePath();

// The path with the extension of its last component (from the last "." on)
// replaced by ".ini"; a last component without "." gets ".ini" appended.
std::string SettingsPathFor(std::string_view exePath);
