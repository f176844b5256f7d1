#pragma once
// Orders that come over MQTT (plan, product, a correction of the count,
// the takt), taken by the refresh tick and applied exactly as the
// operator's entries are. The rules are plain code over the values the
// board holds; `TFormMain::TakeCommands` (app/Commands.cpp) reads the
// controls, calls them and writes the controls and the settings file.
//
// One tick applies every command waiting, in order, each whole or not at
// all, and writes the settings file once with the final values: a flood
// of orders costs one write a tick, and the file ends with the last valid
// value. "ok" to a command means its values are shown and on disk, and its
// correction is queued for the device.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/Command.h"

namespace publish {
class TPublisher;
}

// Where the board takes its orders from and answers them: the tick takes
// all that wait and answers each once, applied (with its members) or
// refused with why, in English.
class TCommandInbox {
public:
    virtual ~TCommandInbox() = default;
    virtual std::vector<publish::TCommand> Take() = 0;
    virtual void Applied(const std::optional<std::string>& id, const std::vector<publish::TMember>& members) = 0;
    virtual void Refused(const std::optional<std::string>& id, const std::string& why) = 0;
};

// The publisher's inbox, with "Prikazy" set.
std::unique_ptr<TCommandInbox> PublisherInbox(publish::TPublisher& publisher);

// What the board holds that an order may change, or that decides whether
// it may.
struct TCommandBase {
    std::int32_t plan = 0;
    std::string product;
    std::optional<std::int64_t> taktMs;
    bool shift = false;              // a shift calendar ("Smena") is set up: a takt has a use
    bool takesCorrections = true;    // the device's count can be written
    // Whether the settings file can hold a text as it is; none: any text.
    std::function<bool(const std::string&)> holds;
};

// One tick's orders worked out in order, before anything is written.
struct TCommandRound {
    struct TStep {
        std::optional<std::string> refused;  // why, when the order is refused as it stands
        bool keeps = false;                  // it changes a key of the settings file
    };
    std::vector<TStep> steps;  // one for each order, in the order taken
    // The values after every order that is not refused, and which keys they
    // touch: the one write of the tick.
    TCommandBase after;
    bool plan = false, product = false, takt = false;
    bool Keeps() const { return plan || product || takt; }
};

TCommandRound RoundOf(const std::vector<publish::TCommand>& commands, const TCommandBase& now);
