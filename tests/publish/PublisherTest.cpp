// The publisher against a real Mosquitto broker on 127.0.0.1.
#include "publish/Publisher.h"

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/publish/Broker.h"
#include "tests/support/TempDir.h"

namespace publish {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<Subscriber::Message>;

const TTime kNow = TTime(std::chrono::seconds(1772697900));  // the publisher's clock, fixed

std::int64_t Summed(const Messages& counts)
{
    std::int64_t sum = 0;
    for (const auto& m : counts) {
        const auto at = m.payload.find("\"count\": ");
        if (at != std::string::npos) sum += std::stoll(m.payload.substr(at + 9));
    }
    return sum;
}

Messages Only(const Messages& all, const std::string& topic)
{
    Messages r;
    for (const auto& m : all)
        if (m.topic == topic) r.push_back(m);
    return r;
}

bool Last(const Messages& all, const std::string& topic, const std::string& fragment)
{
    const Messages m = Only(all, topic);
    return !m.empty() && m.back().payload.find(fragment) != std::string::npos;
}

long RssKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string key; in >> key;) {
        long kb = 0;
        if (key == "VmRSS:" && in >> kb) return kb;
    }
    return 0;
}

// A board as far as the publisher sees it: the feed and the publisher, its
// lines on standard error written down.
class Board {
public:
    Board(TPublishSettings s, std::string password = {})
        : feed(500, "Šroub M8"),
          publisher(std::make_unique<TPublisher>(
              std::move(s), std::move(password),
              [this](const std::string& l) {
                  std::lock_guard<std::mutex> hold(lock);
                  said.push_back(l);
              },
              [] { return kNow; }))
    {
        feed.AddSink(publisher.get());
    }
    void Count(std::int32_t count, std::uint32_t confirmed = 0)
    {
        at += 100ms;
        feed.Sample({count, true, at, 1, confirmed});
    }
    std::vector<std::string> Said()
    {
        std::lock_guard<std::mutex> hold(lock);
        return said;
    }
    bool Connected() { return publisher->Status().connected; }

    TFeed feed;
    std::mutex lock;
    std::vector<std::string> said;
    std::unique_ptr<TPublisher> publisher;
    TTime at = kNow;
};

TPublishSettings On(int port, const std::string& topic)
{
    TPublishSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.topic = topic;
    s.clientId = "test-" + topic;
    return s;
}

TEST(PublisherOnBroker, TopicsValuesAndRetainedFlags)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    Subscriber live(broker.Port(), "plant/line1/#");
    auto board = std::make_unique<Board>(On(broker.Port(), "plant/line1"));
    ASSERT_TRUE(Eventually([&] { return board->Connected(); })) << broker.Log();
    board->Count(100);
    const TTime firstPieces = board->at + 100ms;
    board->Count(105);
    board->feed.CorrectionRequested(7, 1);
    board->Count(105);
    board->Count(7, 1);

    const std::string last = "{\"made\": 7, \"plan\": 500, \"remaining\": 493, \"product\": \"Šroub M8\", "
                             "\"link\": true, \"time\": \"" + LocalIso(kNow) + "\"}";
    ASSERT_TRUE(live.WaitFor([&](const Messages& m) {
        return Last(m, "plant/line1/state", last) && !Only(m, "plant/line1/correction").empty() &&
               !Only(m, "plant/line1/count").empty();
    })) << broker.Log();
    const Messages m = live.Messages();
    EXPECT_EQ(Only(m, "plant/line1/online").front().payload, "true");
    const Messages counts = Only(m, "plant/line1/count");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].payload, "{\"timestamp_ms\": " + std::to_string(MillisecondsOf(firstPieces)) + ", \"count\": 5}");
    const Messages corrections = Only(m, "plant/line1/correction");
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_NE(corrections[0].payload.find("\"old\": 105, \"new\": 7, \"reset\": false"), std::string::npos)
        << corrections[0].payload;

    // One who comes later finds the state and the presence kept, and no
    // count or correction.
    Subscriber later(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(later.WaitFor([&](const Messages& m) {
        return Only(m, "plant/line1/state").size() == 1 && Only(m, "plant/line1/online").size() == 1;
    }));
    for (const auto& k : later.Messages()) {
        SCOPED_TRACE(k.topic);
        EXPECT_TRUE(k.retained);
        EXPECT_TRUE(k.topic == "plant/line1/state" || k.topic == "plant/line1/online");
    }
    EXPECT_EQ(later.On("plant/line1/state").front().payload, last);

    // A clean end says so, and it is kept.
    board.reset();
    ASSERT_TRUE(live.WaitFor([](const Messages& m) { return Last(m, "plant/line1/online", "false"); }));
    Subscriber after(broker.Port(), "plant/line1/online");
    ASSERT_TRUE(after.WaitFor([](const Messages& m) { return !m.empty(); }));
    EXPECT_EQ(after.Messages().front().payload, "false");
    EXPECT_TRUE(after.Messages().front().retained);
}

TEST(PublisherOnBroker, AFastCountIsCoalescedAndItsLastStateGoesOut)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    Subscriber live(broker.Port(), "fast/#");
    Board board(On(broker.Port(), "fast"));
    ASSERT_TRUE(Eventually([&] { return board.Connected(); }));
    const auto began = std::chrono::steady_clock::now();
    // A piece a millisecond, or as fast as the machine allows.
    constexpr std::int32_t kPieces = 3000;
    for (std::int32_t c = 0; c <= kPieces; ++c) {
        board.Count(c);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(live.WaitFor([&](const Messages& m) {
        return Last(m, "fast/state", "\"made\": 3000,") && Summed(Only(m, "fast/count")) == kPieces;
    })) << Summed(live.On("fast/count"));
    const auto took = std::chrono::steady_clock::now() - began;
    // A quarter second apart at the closest, whatever the machine's pace.
    const auto most = static_cast<std::size_t>(took / 250ms) + 3;
    EXPECT_LE(live.On("fast/state").size(), most);
    EXPECT_LE(live.On("fast/count").size(), most);
    std::printf("%d changes in %lld ms: %zu state and %zu count messages\n", kPieces,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                live.On("fast/state").size(), live.On("fast/count").size());
}

TEST(PublisherOnBroker, ABrokerAwayLosesNoPieceAndHoldsNoQueue)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    // Named, so the broker keeps its session and its messages across the restart.
    Subscriber watcher(broker.Port(), "away/#", false, "watcher");
    Board board(On(broker.Port(), "away"));
    ASSERT_TRUE(Eventually([&] { return board.Connected(); }));
    board.Count(100);
    board.Count(105);
    ASSERT_TRUE(watcher.WaitFor([](const Messages& m) { return Summed(Only(m, "away/count")) == 5; }));

    broker.Stop();
    ASSERT_TRUE(Eventually([&] { return !board.Connected(); }));
    const long before = RssKb();
    std::int32_t count = 105;
    for (int i = 0; i < 200000; ++i) board.Count(++count);
    // Resets beyond what may wait are merged into the newest one.
    for (std::size_t i = 0; i < 2 * TPublisher::kMostCorrections; ++i) {
        board.Count(count - 1);
        board.Count(count);
    }
    const long after = RssKb();
    const auto status = board.publisher->Status();
    EXPECT_EQ(status.unsent, 200000 + std::int64_t(2 * TPublisher::kMostCorrections));
    EXPECT_EQ(status.corrections, TPublisher::kMostCorrections);
    // AddressSanitizer holds freed memory back for a while, so only a plain
    // build's resident memory tells.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after - before, 2048) << "kB grown while the broker was away";
#endif
    std::printf("resident memory %ld kB before and %ld kB after 200000 changes with the broker away\n", before, after);

    broker.Start();
    const std::string made = "\"made\": " + std::to_string(count) + ",";
    ASSERT_TRUE(watcher.WaitFor([&](const Messages& m) {
        return Last(m, "away/state", made) && Summed(Only(m, "away/count")) == 5 + status.unsent &&
               Only(m, "away/correction").size() == TPublisher::kMostCorrections;
    })) << Summed(watcher.On("away/count")) << "\n" << broker.Log();
    const auto said = board.Said();
    ASSERT_GE(said.size(), 3u);
    EXPECT_NE(said[1].find("connection to 127.0.0.1:" + std::to_string(broker.Port()) + " lost"), std::string::npos)
        << said[1];
}

TEST(PublisherOnBroker, CredentialsAndCertificates)
{
    TempDir plain, pw, tls;
    Broker passwords(pw.Path(), Broker::Kind::Passwords);
    Broker secure(tls.Path(), Broker::Kind::Tls);
    struct Row {
        const char* name;
        std::function<TPublishSettings()> settings;
        std::string password;
        const char* said;  // nullptr: it connects
    };
    const int closed = FreePort();
    const Row rows[] = {
        {"the right password", [&] { auto s = On(passwords.Port(), "pw"); s.user = Broker::kUser; s.passwordFile = "f"; return s; },
         Broker::kPassword, nullptr},
        {"a wrong password", [&] { auto s = On(passwords.Port(), "pw"); s.user = Broker::kUser; s.passwordFile = "f"; return s; },
         "wrong", "refused the connection: Connection Refused: not authorised."},
        {"no user", [&] { return On(passwords.Port(), "pw"); }, "", "refused the connection: Connection Refused: not authorised."},
        {"the broker's CA", [&] { auto s = On(secure.Port(), "tls"); s.host = "localhost"; s.caFile = secure.CaFile(); return s; },
         "", nullptr},
        {"another CA", [&] { auto s = On(secure.Port(), "tls"); s.host = "localhost"; s.caFile = secure.OtherCaFile(); return s; },
         "", "certificate verify failed"},
        {"no TLS to a TLS port", [&] { return On(secure.Port(), "tls"); }, "", "no connection to 127.0.0.1"},
        {"a host name that resolves to nothing", [&] { auto s = On(1883, "x"); s.host = "no-such-host.invalid"; return s; },
         "", "no connection to no-such-host.invalid:1883: the host name cannot be resolved"},
        {"a port nobody listens on", [&] { return On(closed, "x"); }, "", "Connection refused"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Board board(r.settings(), r.password);
        if (!r.said) {
            ASSERT_TRUE(Eventually([&] { return board.Connected(); })) << (board.Said().empty() ? "" : board.Said()[0]);
            continue;
        }
        // Three tries, and still the one line.
        ASSERT_TRUE(Eventually([&] { return board.publisher->Status().attempts >= 3; }));
        const auto said = board.Said();
        ASSERT_EQ(said.size(), 1u) << said.back();
        std::printf("%s: %s\n", r.name, said[0].c_str());
        EXPECT_TRUE(said[0].starts_with("MQTT: ")) << said[0];
        EXPECT_NE(said[0].find(r.said), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find("Heslo"), std::string::npos);
        EXPECT_FALSE(board.Connected());
    }
}

} // namespace
} // namespace publish
