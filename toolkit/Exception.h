#pragma once
// Errors raised while an event is handled. The event loop catches them and
// shows their message (see Application.h); the handler simply ends there.
#include <stdexcept>
#include <string>

namespace tk {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& messageUtf8) : std::runtime_error(messageUtf8) {}
};

// A text that is not a number where a number was asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The settings file could not be changed.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// The text the exception display shows for a message: a full stop is added
// when the message ends in a character above '.', as letters and digits do.
std::string ExceptionDisplayText(const std::string& messageUtf8);

} // namespace tk
