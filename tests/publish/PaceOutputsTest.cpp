// The pace figures leaving the board: the state's fields, a shift's account
// on <Topic>/shift and in the record's "konec směny" line.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "publish/Publisher.h"
#include "publish/Record.h"
#include "tests/publish/Broker.h"
#include "tests/publish/RecordBoard.h"
#include "tests/support/TempDir.h"

namespace publish {
namespace {

using namespace std::chrono_literals;

// StateJson is compared as whole text, so order, spacing and null handling of the fields are all
// fixed here. The pace fields belong between "link" and "time", and a state without pace must
// leave them out altogether rather than write them as null.
TEST(PaceState, TheStateGainsThePaceFieldsOnlyWithAShiftCalendar)
{
    // The expected texts carry Prague's winter offset, +01:00, so the zone has to be in place
    // before Local and StateJson are called.
    Zone zone{kPrague};
    const TTime now = Local(3, 5, 10, 40);
    TShown shown{1210, 2000, 790, "Šroub M8", true, std::nullopt};
    const std::string plain = "{\"made\": 1210, \"plan\": 2000, \"remaining\": 790, \"product\": \"Šroub M8\", "
                              "\"link\": true, \"time\": \"2026-03-05T10:40:00+01:00\"}";
    EXPECT_EQ(StateJson(shown, now), plain) << "without a calendar the state is as it always was";

    struct Row {
        const char* what;
        TPaceShown pace;
        std::string fields;
    };
    // The first row's figures agree with each other: 1210 made less a target of 1408 is -198. The
    // second leaves each optional figure empty, and those must appear as null while shiftMade and
    // behind keep their values.
    const Row rows[] = {
        {"behind, plan done tomorrow",
         {Local(3, 5, 6, 0), 1210, 1408, -198, 301, Local(3, 6, 7, 31), true},
         "\"shift\": \"2026-03-05T06:00:00+01:00\", \"shiftMade\": 1210, \"target\": 1408, \"difference\": -198, "
         "\"rate\": 301, \"planDoneAt\": \"2026-03-06T07:31:00+01:00\", \"behind\": true"},
        {"between shifts, no takt, no rate yet",
         {std::nullopt, 40, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
         "\"shift\": null, \"shiftMade\": 40, \"target\": null, \"difference\": null, \"rate\": null, "
         "\"planDoneAt\": null, \"behind\": false"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        shown.pace = r.pace;
        const std::string body = StateJson(shown, now);
        EXPECT_EQ(body, "{\"made\": 1210, \"plan\": 2000, \"remaining\": 790, \"product\": \"Šroub M8\", "
                        "\"link\": true, " + r.fields + ", \"time\": \"2026-03-05T10:40:00+01:00\"}");
        // The second row is the telling one: its shiftMade is 40 while made is 1210, so reading
        // the wrong field would show. In the first row both are 1210.
        EXPECT_EQ(MadeOfState(body), 1210) << "the board's count, not the shift's, is what a restart reads back";
    }
}

TEST(PaceState, AChangeOfThePaceFiguresIsANewState)
{
    // It copies each state it is handed, so the size of states is the number of changes the feed
    // reported. Declared before the feed, it also outlives the feed that holds its address.
    struct Sink : TSink {
        void StateChanged(const TShown& s, TTime) override { states.push_back(s); }
        std::vector<TShown> states;
    } sink;
    TFeed feed(100, "x");
    feed.AddSink(&sink);
    const TTime t = TTime(1772697900s);
    feed.Sample({5, true, t, 1, 0, std::nullopt});
    ASSERT_EQ(sink.states.size(), 1u);
    EXPECT_FALSE(sink.states.back().pace);
    TPaceShown pace{t, 0, 3, -3, std::nullopt, std::nullopt, false};
    feed.PaceShown(pace, t);
    // Only the time differs from the call before, and a later time alone must not count as a
    // change.
    feed.PaceShown(pace, t + 100ms);
    ASSERT_EQ(sink.states.size(), 2u) << "the same figures are no new state";
    // One differing field is enough. The difference stays at -3, though 0 made against a target of
    // 4 would give -4.
    pace.target = 4;
    feed.PaceShown(pace, t + 200ms);
    ASSERT_EQ(sink.states.size(), 3u);
    EXPECT_EQ(sink.states.back().pace->target, 4);
}

TEST(PaceRecord, AShiftsAccountIsALineInTheFileOfTheDayItBegan)
{
    Board b(2000);
    b.count = 500;
    // This reading brings the device's count to 500, which the night shift's line shows beside the
    // shift's own 2400.
    b.Tick(Local(3, 5, 5, 59, 50));
    // A night shift that began the day before, and one without a takt that
    // ended while the board was off.
    b.feed.ShiftEnded({Local(3, 4, 22, 0), Local(3, 5, 6, 0), 2400, 2880, -480, 12}, Local(3, 5, 6, 0));
    // Both accounts are reported at the same moment, 06:00 on 5 March, yet they belong to the
    // files of 4 and 3 March: the day comes from the shift's start, not from its end or the time
    // of the report.
    b.feed.ShiftEnded({Local(3, 3, 14, 0), Local(3, 3, 22, 0), 7, std::nullopt, std::nullopt, std::nullopt},
                      Local(3, 5, 6, 0));
    const auto ends = b.lines.Of("konec směny");
    ASSERT_EQ(ends.size(), 2u);
    const auto& night = ends[0];
    EXPECT_EQ(night.day, "2026-03-04");
    EXPECT_EQ(night.f[0], "2026-03-05T06:00:00+01:00") << "when it ended";
    EXPECT_EQ(night.f[2], "2026-03-04T22:00:00+01:00") << "Od: its start";
    EXPECT_EQ(night.f[3], "2400") << "Kusů: made";
    EXPECT_EQ(night.f[4], "500") << "Vyrobeno: the device's count, as on every line";
    EXPECT_EQ(night.f[7], "12") << "silent minutes";
    EXPECT_EQ(night.f[8], "2880") << "Dříve: target";
    EXPECT_EQ(night.f[9], "-480") << "Nyní: difference";
    const auto& off = ends[1];
    EXPECT_EQ(off.day, "2026-03-03");
    EXPECT_EQ(off.f[3], "7");
    // A figure that is not known leaves its column empty. A 0 here would claim a shift without
    // silent minutes, or a target of nothing.
    EXPECT_EQ(off.f[7], "");
    EXPECT_EQ(off.f[8], "");
    EXPECT_EQ(off.f[9], "");
}

TEST(PaceRecord, AStartReadsPastAShiftsAccount)
{
    TempDir dir;
    Zone zone{kPrague};
    {
        TRecordFiles files(dir.Path().string(), [](const std::string&) {});
        // The end of this block destroys the feed, then the recorder, then the files, so the
        // record is read back below only after its writers are gone, as at a restart.
        TRecorder recorder(files);
        TFeed feed(2000, "x");
        feed.AddSink(&recorder);
        // The first reading is only the base. The hour's line takes 130 - 100 = 30 pieces, and
        // what follows it is 140 - 130 plus 150 - 140, so 20 are still open.
        feed.Sample({100, true, Local(3, 5, 13, 0), 1, 0, std::nullopt});
        feed.Sample({130, true, Local(3, 5, 13, 59), 1, 0, std::nullopt});
        feed.Sample({140, true, Local(3, 5, 14, 1), 1, 0, std::nullopt});  // the hour's line: 30 pieces
        feed.Sample({150, true, Local(3, 5, 14, 2), 1, 0, std::nullopt});
        // Its pieces are the shift's, not pieces of the record's account.
        feed.ShiftEnded({Local(3, 5, 6, 0), Local(3, 5, 14, 0), 9999, 9000, 999, 0}, Local(3, 5, 14, 2));
    }
    const std::optional<TRecorded> r = ReadRecordEnd(dir.Path().string(), [](const std::string&) {});
    ASSERT_TRUE(r);
    // The shift's 9999 is far from each true figure, so taking its line for a count would be
    // plain. Had that line closed the account as an hour's line does, pieces would be 0 instead of
    // 20.
    EXPECT_EQ(r->count, 150);
    EXPECT_EQ(r->pieces, 20) << "the pieces after the hour's line: the account's line closes nothing";
}

TEST(PaceOnBroker, AShiftsAccountIsRetainedOnItsTopic)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    Subscriber live(broker.Port(), "plant/pace/#");
    // The subscriber must listen before anything is published. The broker keeps just the newest
    // retained message of a topic, so one who joined late could miss the first account and the
    // wait for two would fail.
    ASSERT_TRUE(live.WaitListening());
    const TTime now = TTime(1772697900s);
    TPublishSettings s;
    s.host = "127.0.0.1";
    s.port = broker.Port();
    s.topic = "plant/pace";
    s.clientId = "test-pace";
    TFeed feed(500, "x");
    auto publisher = std::make_unique<TPublisher>(s, "", [](const std::string&) {}, [now] { return now; });
    feed.AddSink(publisher.get());
    ASSERT_TRUE(Eventually([&] { return publisher->Status().connected; })) << broker.Log();
    feed.Sample({10, true, now, 1, 0, std::nullopt});
    feed.PaceShown({now, 0, 0, 0, std::nullopt, std::nullopt, false}, now);
    Zone zone{kPrague};
    const TShiftSummary first{Local(3, 5, 6, 0), Local(3, 5, 14, 0), 2400, 2880, -480, 3};
    const TShiftSummary second{Local(3, 5, 14, 0), Local(3, 5, 22, 0), 2900, std::nullopt, std::nullopt, 0};
    feed.ShiftEnded(first, now);
    feed.ShiftEnded(second, now);
    // Two accounts reported back to back must arrive as two messages; the newer one may not
    // replace the older on its way out, as happens with states.
    ASSERT_TRUE(live.WaitFor([](const auto& m) {
        int shifts = 0;
        for (const auto& k : m) shifts += k.topic == "plant/pace/shift";
        return shifts == 2;
    })) << broker.Log();
    const auto shifts = live.On("plant/pace/shift");
    EXPECT_EQ(shifts[0].payload, "{\"start\": \"2026-03-05T06:00:00+01:00\", \"end\": \"2026-03-05T14:00:00+01:00\", "
                                 "\"made\": 2400, \"target\": 2880, \"difference\": -480, \"silentMinutes\": 3}");
    EXPECT_EQ(shifts[1].payload, ShiftJson(second)) << "in the order they ended";
    // The state goes out on its own topic and may arrive after the accounts, so it is waited for.
    // The newest state must carry the pace figures given above.
    ASSERT_TRUE(Eventually([&] {
        const auto states = live.On("plant/pace/state");
        return !states.empty() && states.back().payload.find("\"behind\": false") != std::string::npos;
    }));

    // One who comes later finds the last account kept.
    Subscriber later(broker.Port(), "plant/pace/shift");
    // The second account has replaced the first as the topic's retained message, so it is the one
    // a new subscriber gets, marked as retained.
    ASSERT_TRUE(later.WaitFor([](const auto& m) { return !m.empty(); }));
    EXPECT_TRUE(later.Messages().front().retained);
    EXPECT_EQ(later.Messages().front().payload, ShiftJson(second));
}

} // namespace
} // namespace publish
