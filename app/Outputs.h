#pragma once
// What the board hands its figures to: the feed, and behind it the MQTT
// publisher and the record, each present only when its section is set.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "pace/Pace.h"

#include "publish/Feed.h"
#include "publish/Publisher.h"
#include "publish/Record.h"

struct TBoardOutputs {
    TBoardOutputs(std::int32_t plan, std::string product) : feed(plan, std::move(product)) {}

    publish::TFeed feed;
    std::unique_ptr<publish::TRecordThread> recordFiles;
    std::unique_ptr<publish::TRecorder> recorder;
    std::unique_ptr<publish::TPublisher> publisher;
    // With "Prikazy": the orders the publisher takes, for the refresh tick.
    std::unique_ptr<TCommandInbox> commands;
    // With "Smena": the tracker, and what it handed out in this tick.
    std::unique_ptr<pace::TPace> pace;
    std::optional<pace::TKept> kept;
    std::vector<publish::TShiftSummary> ended;
};
