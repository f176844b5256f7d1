// Orders on <Topic>/set through a real Mosquitto broker on 127.0.0.1: who
// may send them, what a board without commands does, retained orders, and
// the bounds on what waits. The test plays the user-interface thread: it
// takes the orders and answers them.
#include "publish/Publisher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/publish/Broker.h"
#include "tests/support/TempDir.h"

namespace publish {
namespace {

using Messages = std::vector<Subscriber::Message>;

// Stands in for the board around a real publisher: it collects the lines the publisher logs and
// the orders the test takes from it. The callback captures this, so a Board must stay where it was
// built; the mutex member already rules out copying it.
class Board {
public:
    // The password is handed over for every board, also for those whose settings name no user.
    // Only WithAccount sets the user.
    explicit Board(TPublishSettings s, TPublisherInternals internals = {})
        : publisher(std::make_unique<TPublisher>(
              std::move(s), Broker::kPassword,
              [this](const std::string& l) {
                  // The callback and Said() use the same lock, as a line may be logged while the
                  // test is reading the list.
                  std::lock_guard<std::mutex> hold(lock);
                  said.push_back(l);
              },
              TPublisher::TClock{}, internals))
    {
    }
    // Returns a copy made under the lock, so the caller can go through it while further lines are
    // logged.
    std::vector<std::string> Said()
    {
        std::lock_guard<std::mutex> hold(lock);
        return said;
    }
    // Takes what arrived and answers each as applied, as the board would.
    void TakeAndApply()
    {
        for (TCommand& c : publisher->TakeCommands()) {
            // The reply has to come before the move on the next line, which may leave the
            // command's id and members empty.
            publisher->Reply(c.id, c.members);
            taken.push_back(std::move(c));
        }
    }
    bool Took(const std::string& id) const
    {
        // The id is optional, and an order sent without one never equals a string, so it is never
        // found here.
        return std::any_of(taken.begin(), taken.end(), [&](const TCommand& c) { return c.id == id; });
    }

    std::mutex lock;
    std::vector<std::string> said;
    std::vector<TCommand> taken;
    // Declared last, so it is built after the lock and the lists and destroyed before them. A line
    // logged during construction or shutdown thus still finds both alive.
    std::unique_ptr<TPublisher> publisher;
};

// Settings for one board. Orders for it go to topic + "/set" and its answers come on topic +
// "/set/result". Boards on one broker need different client ids, since an MQTT broker drops the
// older connection when a second one uses its id.
TPublishSettings On(int port, const std::string& topic, const std::string& clientId, bool commands)
{
    TPublishSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.topic = topic;
    s.clientId = clientId;
    s.commands = commands;
    return s;
}

// Works on its own copy and returns it, so it can wrap a call to On.
TPublishSettings WithAccount(TPublishSettings s)
{
    s.user = Broker::kUser;
    s.passwordFile = "password";  // the password itself is handed over
    return s;
}

// The broker's reason code for a message it took (0x10: nobody listens).
bool Taken(int reason) { return reason >= 0 && reason < 0x80; }

// The replies that echo `id`.
Messages RepliesTo(const Messages& all, const std::string& id)
{
    // The text must stand at the very start and includes the closing quote and the comma, so a
    // search for r5 does not also find r50. The id is not escaped, so this works only for ids that
    // JSON leaves as they are.
    Messages r;
    for (const auto& m : all)
        if (m.payload.find("{\"id\": \"" + id + "\",") == 0) r.push_back(m);
    return r;
}

TEST(CommandsOnBroker, OnlyTheOfficeAccountMayOrder)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Acl);
    const std::string topic = Broker::kAclTopic;
    Subscriber replies(broker.Port(), topic + "/set/result", true);
    // Replies are not retained, so one sent before this subscription stands would be lost.
    ASSERT_TRUE(replies.WaitListening());
    Board board(WithAccount(On(broker.Port(), topic, "line1", true)));
    // The same holds for orders: without a subscriber the broker would drop them, so nothing is
    // sent until the board listens.
    ASSERT_TRUE(Eventually([&] { return board.publisher->Status().listening; })) << broker.Log();

    // The reader's order is acknowledged or refused by the broker, but in
    // either case goes no further; the office's orders that follow it do.
    PublishOnce(broker.Port(), Broker::kReader, topic + "/set", R"({"id": "reader", "plan": 9})");
    // The office may send this one, but its plan is a string. It must be answered with a refusal
    // and never show up among the taken orders.
    ASSERT_TRUE(Taken(PublishOnce(broker.Port(), Broker::kOffice, topic + "/set", R"({"id": "bad", "plan": "x"})")));
    ASSERT_TRUE(Taken(PublishOnce(broker.Port(), Broker::kOffice, topic + "/set",
                                  R"({"id": "office", "plan": 1200, "product": "Víko 12/B"})")));
    // Each try takes whatever has arrived, and the orders add up in board.taken until the awaited
    // one is there.
    ASSERT_TRUE(Eventually([&] {
        board.TakeAndApply();
        return board.Took("office");
    }));
    ASSERT_TRUE(replies.WaitFor([](const Messages& m) { return !RepliesTo(m, "office").empty(); })) << broker.Log();

    // The valid order was sent last, so the single entry shows that neither the reader's order nor
    // the faulty one was handed on.
    ASSERT_EQ(board.taken.size(), 1u);
    EXPECT_EQ(board.taken[0].plan, 1200);
    EXPECT_EQ(board.taken[0].product, "Víko 12/B");
    const Messages m = replies.Messages();
    ASSERT_EQ(m.size(), 2u);
    // The test only ever answers with Reply, so this refusal comes from the publisher itself.
    EXPECT_EQ(RepliesTo(m, "bad").at(0).payload,
              R"({"id": "bad", "ok": false, "error": "plan: expected an integer in the signed 32-bit range, found a string"})");
    // The applied names are the members that TakeAndApply passed back, in the order the message
    // had them.
    EXPECT_EQ(RepliesTo(m, "office").at(0).payload, R"({"id": "office", "ok": true, "applied": ["plan", "product"]})");
    EXPECT_FALSE(RepliesTo(m, "office").at(0).retained);
    EXPECT_TRUE(RepliesTo(m, "reader").empty());
}

// Neither a board with commands off nor one on an MQTT 3.1.1 broker
// subscribes to anything: a control board beside it shows the order was
// delivered to whoever listened.
TEST(CommandsOnBroker, ABoardWithoutCommandsSubscribesToNothing)
{
    struct {
        const char* why;
        bool commands;
        bool mqtt311;
        // Only the start of the line is given, because the broker's port follows it.
        const char* said;  // once, or nothing
    } const rows[] = {
        {"\"Prikazy\" not set", false, false, nullptr},
        {"MQTT 3.1.1 cannot tell a kept order from a new one", true, true,
         "MQTT: commands need MQTT 5, which 127.0.0.1:"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        TempDir dir;
        Broker broker(dir.Path(), Broker::Kind::Plain);
        Subscriber replies(broker.Port(), "plain/set/result");
        ASSERT_TRUE(replies.WaitListening());
        TPublisherInternals internals;
        internals.mqtt311 = r.mqtt311;
        // Both boards use the same topic, so an order that reaches one would reach the other if it
        // had subscribed.
        Board quiet(On(broker.Port(), "plain", "quiet", r.commands), internals);
        Board control(On(broker.Port(), "plain", "control", true));
        // This board is never expected to listen, so being connected is all there is to wait for.
        ASSERT_TRUE(Eventually([&] { return quiet.publisher->Status().connected; }));
        ASSERT_TRUE(Eventually([&] { return control.publisher->Status().listening; }));
        // A broker drop makes both connect and subscribe anew.
        broker.Stop();
        broker.Start();
        // For the quiet board the number of connections is checked, as a plain connected state
        // could still date from before the drop.
        ASSERT_TRUE(Eventually([&] {
            return quiet.publisher->Status().connections >= 2 && control.publisher->Status().listening;
        }));

        ASSERT_TRUE(Taken(PublishOnce(broker.Port(), "", "plain/set", R"({"id": "o", "plan": 4})")));
        ASSERT_TRUE(Eventually([&] {
            control.TakeAndApply();
            return control.Took("o");
        }));
        ASSERT_TRUE(replies.WaitFor([](const Messages& m) { return !RepliesTo(m, "o").empty(); }));

        quiet.TakeAndApply();
        EXPECT_TRUE(quiet.taken.empty());
        EXPECT_FALSE(quiet.publisher->Status().listening);
        // A second reply to the same id would mean that the quiet board had answered as well.
        EXPECT_EQ(RepliesTo(replies.Messages(), "o").size(), 1u);
        // The broker's own log covers both connections of the quiet board, so a subscription to
        // any topic at either time would show.
        EXPECT_EQ(broker.Log().find("Received SUBSCRIBE from quiet"), std::string::npos);
        const auto said = quiet.Said();
        // r.said is tested first, as rfind must not be given a null pointer. A result of 0 from
        // rfind with position 0 means the line starts with that text.
        const auto lines = std::count_if(said.begin(), said.end(), [&](const std::string& l) {
            return r.said && l.rfind(r.said, 0) == 0;
        });
        // The board has connected at least twice by now, so a count of 1 also shows that the line
        // is not repeated at each connection.
        EXPECT_EQ(lines, r.said ? 1 : 0);
    }
}

TEST(CommandsOnBroker, ARetainedOrderIsNeverAppliedAndAnsweredOnce)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    // Named: its session keeps the replies across the broker's restart.
    Subscriber replies(broker.Port(), "kept/set/result", false, "replies");
    ASSERT_TRUE(replies.WaitListening());
    // Sent with the retain flag before the board exists, so the broker delivers it as soon as the
    // board subscribes.
    ASSERT_TRUE(Taken(PublishOnce(broker.Port(), "", "kept/set", R"({"id": "stale", "plan": 5})", true)));

    Board board(On(broker.Port(), "kept", "kept", true));
    // Nothing has called TakeCommands yet, so the publisher must refuse a retained order without
    // waiting for the board to take it.
    ASSERT_TRUE(replies.WaitFor([](const Messages& m) { return !RepliesTo(m, "stale").empty(); }));
    // Kept while the board listens: Retain As Published shows it kept.
    ASSERT_TRUE(Taken(PublishOnce(broker.Port(), "", "kept/set", R"({"id": "kept-live", "plan": 6})", true)));
    ASSERT_TRUE(replies.WaitFor([](const Messages& m) { return !RepliesTo(m, "kept-live").empty(); }));

    // Every new connection brings the kept order back; a fresh order sent
    // once the board listens again comes after it.
    for (int round = 0; round < 2; ++round) {
        // Read before the broker stops, so the wait below can tell a new connection from the old
        // one.
        const int before = board.publisher->Status().connections;
        broker.Stop();
        broker.Start();
        ASSERT_TRUE(Eventually([&] {
            // One snapshot serves both conditions, so the count and the listening state belong to
            // the same moment.
            const auto s = board.publisher->Status();
            return s.connections > before && s.listening;
        })) << broker.Log();
        // Each round needs its own id, because Took searches all orders taken so far and would
        // find the one from the round before.
        const std::string fresh = "fresh-" + std::to_string(round);
        ASSERT_TRUE(Taken(PublishOnce(broker.Port(), "", "kept/set", "{\"id\": \"" + fresh + "\", \"plan\": 7}")));
        ASSERT_TRUE(Eventually([&] {
            board.TakeAndApply();
            return board.Took(fresh);
        }));
        ASSERT_TRUE(replies.WaitFor([&](const Messages& m) { return !RepliesTo(m, fresh).empty(); }));
    }

    EXPECT_FALSE(board.Took("stale"));
    EXPECT_FALSE(board.Took("kept-live"));
    const Messages m = replies.Messages();
    ASSERT_EQ(RepliesTo(m, "stale").size(), 1u);
    EXPECT_EQ(RepliesTo(m, "stale")[0].payload,
              R"({"id": "stale", "ok": false, "error": "the message is retained: a kept order is never applied; send it without the retain flag"})");
    // A broker keeps one retained message per topic, so kept-live has replaced stale and is the
    // one that returns after each restart. Three deliveries must still give a single reply.
    EXPECT_EQ(RepliesTo(m, "kept-live").size(), 1u);
}

TEST(CommandsOnBroker, WhatWaitsIsBounded)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    // Named like the subscriber in the test above, as the broker restarts here too and replies may
    // go out before the subscriber is back.
    Subscriber replies(broker.Port(), "flood/set/result", false, "replies");
    ASSERT_TRUE(replies.WaitListening());
    Board board(On(broker.Port(), "flood", "flood", true));
    ASSERT_TRUE(Eventually([&] { return board.publisher->Status().listening; }));

    // Orders beyond the bound are refused at once, the earlier ones wait
    // in their order.
    constexpr std::size_t kOver = 5;
    std::vector<std::string> orders;
    // The plan equals the position, which lets the check further down prove the order as well as
    // the number.
    for (std::size_t i = 0; i < TPublisher::kMostCommands + kOver; ++i)
        orders.push_back("{\"id\": \"n" + std::to_string(i) + "\", \"plan\": " + std::to_string(i) + "}");
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(PublishAll(broker.Port(), "", "flood/set", orders).size(), orders.size());
    // No order has been taken or answered yet, so the only replies that can come are the refusals
    // of the five orders too many.
    ASSERT_TRUE(replies.WaitFor([](const Messages& m) { return m.size() == kOver; }));
    // The time is only printed; no limit is set on it.
    std::printf("%zu orders sent, queued or refused, and the refusals received in %lld ms\n", orders.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - began)
                                           .count()));
    EXPECT_EQ(board.publisher->Status().commands, TPublisher::kMostCommands);
    const Messages busy = replies.Messages();
    // The refused orders must be the last ones sent, in their order: the first refusal belongs to
    // the order numbered kMostCommands, since numbering starts at 0.
    for (std::size_t i = 0; i < kOver; ++i)
        EXPECT_NE(busy[i].payload.find("\"n" + std::to_string(TPublisher::kMostCommands + i) +
                                       "\", \"ok\": false, \"error\": \"the board is busy"),
                  std::string::npos)
            << busy[i].payload;
    // Taken directly and not through TakeAndApply, so no replies are made that would upset the
    // counts below.
    const std::vector<TCommand> taken = board.publisher->TakeCommands();
    ASSERT_EQ(taken.size(), TPublisher::kMostCommands);
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].plan, static_cast<std::int32_t>(i));

    // Replies while the broker is away: the oldest give way.
    broker.Stop();
    // The refusals must start only once the publisher knows the connection is gone, or some could
    // be sent and not wait.
    ASSERT_TRUE(Eventually([&] { return !board.publisher->Status().connected; }));
    for (std::size_t i = 0; i < TPublisher::kMostReplies + kOver; ++i)
        board.publisher->Refuse("r" + std::to_string(i), "test");
    const auto waiting = board.publisher->Status();
    EXPECT_EQ(waiting.replies, TPublisher::kMostReplies);
    // Five replies more than fit were made, so r0 to r4 are the ones dropped.
    EXPECT_EQ(waiting.repliesDropped, static_cast<std::int64_t>(kOver));
    broker.Start();
    const std::string last = "r" + std::to_string(TPublisher::kMostReplies + kOver - 1);
    ASSERT_TRUE(replies.WaitFor([&](const Messages& m) { return !RepliesTo(m, last).empty(); }));
    ASSERT_TRUE(Eventually([&] { return board.publisher->Status().replies == 0; }));
    const Messages m = replies.Messages();
    // r4 is the newest reply dropped and r5 the oldest one kept, so these two checks fix the exact
    // border.
    EXPECT_TRUE(RepliesTo(m, "r" + std::to_string(kOver - 1)).empty());
    EXPECT_EQ(RepliesTo(m, "r" + std::to_string(kOver)).size(), 1u);
}

} // namespace
} // namespace publish
