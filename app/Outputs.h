#pragma once
// What the board hands its figures to: the feed, and behind it the MQTT
// publisher and the record, each present only when its section is set.
#include <memory>
#include <string>

#include "publish/Feed.h"
#include "publish/Publisher.h"
#include "publish/Record.h"

struct TBoardOutputs {
    TBoardOutputs(std::int32_t plan, std::string product) : feed(plan, std::move(product)) {}

    publish::TFeed feed;
    std::unique_ptr<publish::TRecordThread> recordFiles;
    std::unique_ptr<publish::TRecorder> recorder;
    std::unique_ptr<publish::TPublisher> publisher;
};
