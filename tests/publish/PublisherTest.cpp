// The publisher against a real Mosquitto broker on 127.0.0.1.
#include "publish/Publisher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "publish/Mosquitto.h"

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
    ASSERT_TRUE(live.WaitListening());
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
    ASSERT_TRUE(live.WaitListening());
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

// ---------------------------------------------------------------- faults

// A publisher on its own, fed directly, its lines written down.
class Lone {
public:
    explicit Lone(TPublishSettings s, TPublisher::TInternals internals = {})
        : publisher(std::make_unique<TPublisher>(
              std::move(s), "",
              [this](const std::string& l) {
                  std::lock_guard<std::mutex> hold(lock);
                  said.push_back(l);
              },
              [] { return kNow; }, internals))
    {
    }
    std::vector<std::string> Said()
    {
        std::lock_guard<std::mutex> hold(lock);
        return said;
    }
    TPublisher::TStatus Status() const { return publisher->Status(); }

    std::mutex lock;
    std::vector<std::string> said;
    std::unique_ptr<TPublisher> publisher;
};

int LocalListener(int& port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        throw std::runtime_error("no listener");
    port = ntohs(a.sin_port);
    return s;
}

// A port on 127.0.0.1 whose connections the system takes and nobody
// answers.
class SilentPort {
public:
    SilentPort() : fd_(LocalListener(port_)) {}
    ~SilentPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int port_ = 0;
    int fd_;
};

// A broker of a few bytes on 127.0.0.1, one connection at a time; it
// writes down the MQTT version each connection asked for.
class FakeBroker {
public:
    enum class Kind {
        Mqtt311,    // refuses MQTT 5 as an older broker does; ends each connection after its CONNACK
        TakesOver,  // takes each connection, then ends it: "session taken over" (MQTT 5)
    };
    explicit FakeBroker(Kind kind) : kind_(kind), listener_(LocalListener(port_)), stop_(eventfd(0, EFD_CLOEXEC))
    {
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeBroker()
    {
        eventfd_write(stop_, 1);
        thread_.join();
        close(listener_);
        close(stop_);
    }
    int Port() const { return port_; }
    std::vector<int> Versions() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return versions_;
    }

private:
    // False once the test ends.
    bool WaitFor(int fd)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (poll(p, 2, -1) < 0 && errno == EINTR) {}
        return !(p[1].revents & POLLIN);
    }
    void Serve()
    {
        while (WaitFor(listener_)) {
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Answer(c);
            close(c);
        }
    }
    void Answer(int c)
    {
        // CONNECT: its type, its length (1 to 4 bytes), "\0\4MQTT", the version.
        std::string in;
        char buffer[1024];
        const auto Has = [&](std::size_t n) {
            while (in.size() < n) {
                const ssize_t got = WaitFor(c) ? recv(c, buffer, sizeof buffer, 0) : 0;
                if (got <= 0) return false;
                in.append(buffer, static_cast<std::size_t>(got));
            }
            return true;
        };
        std::size_t at = 1;
        while (Has(at + 1) && (in[at] & 0x80)) ++at;
        if (!Has(at + 8)) return;
        const int version = in[at + 7];
        {
            std::lock_guard<std::mutex> hold(lock_);
            versions_.push_back(version);
        }
        std::string reply;
        if (kind_ == Kind::TakesOver) reply = {'\x20', 3, 0, 0, 0, '\xe0', 2, '\x8e', 0};
        else if (version == 5) reply = {'\x20', 2, 0, 1};  // unacceptable protocol version
        else reply = {'\x20', 2, 0, 0};
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        // The client ends the connection: what it sent is all read, so the
        // end is no reset that could take the reply with it.
        shutdown(c, SHUT_WR);
        while (WaitFor(c) && recv(c, buffer, sizeof buffer, 0) > 0) {}
    }

    Kind kind_;
    int port_ = 0;
    int listener_;
    int stop_;
    mutable std::mutex lock_;
    std::vector<int> versions_;
    std::thread thread_;
};

std::size_t Saying(const std::vector<std::string>& said, const std::string& fragment)
{
    std::size_t n = 0;
    for (const auto& l : said) n += l.find(fragment) != std::string::npos;
    return n;
}

std::atomic<int> g_publishTries{0};

// When libmosquitto refuses a call the board makes, the board says what
// once, and its thread waits: a failing publish or setting is tried again
// after the growing pause, never in a loop that keeps a core busy.
TEST(PublisherOnBroker, WhatTheLibraryRefusesIsSaidOnceAndTriedAgainAfterAPause)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    const TMosquitto& real = *OpenMosquitto();
    struct Row {
        const char* topic;
        std::function<void(TMosquitto&, TPublishSettings&)> standIn;
        const char* said;  // the line after "MQTT: ", up to its reason
        bool connects;
    };
    const Row rows[] = {
        {"every-publish-fails",
         [](TMosquitto& l, TPublishSettings&) {
             l.mosquitto_publish = [](mosquitto*, int*, const char*, int, const void*, int, bool) {
                 ++g_publishTries;
                 return int(MOSQ_ERR_PAYLOAD_SIZE);
             };
         },
         "a message to every-publish-fails/online cannot be sent (", true},
        {"no-will",
         [](TMosquitto& l, TPublishSettings&) {
             l.mosquitto_will_set = [](mosquitto*, const char*, int, const void*, int, bool) {
                 return int(MOSQ_ERR_MALFORMED_UTF8);
             };
         },
         "the last will on no-will/online cannot be set (", false},
        {"no-version",
         [](TMosquitto& l, TPublishSettings&) {
             l.mosquitto_int_option = [](mosquitto*, mosq_opt_t, int) { return int(MOSQ_ERR_NOT_SUPPORTED); };
         },
         "MQTT 5 cannot be asked for (", false},
        {"no-user",
         [](TMosquitto& l, TPublishSettings& s) {
             s.user = "board";
             l.mosquitto_username_pw_set = [](mosquitto*, const char*, const char*) { return int(MOSQ_ERR_NOMEM); };
         },
         "the user name board cannot be set (", false},
        {"no-tls",
         [](TMosquitto& l, TPublishSettings& s) {
             s.caFile = "ca.crt";
             l.mosquitto_tls_set = [](mosquitto*, const char*, const char*, const char*, const char*,
                                      int (*)(char*, int, int, void*)) { return int(MOSQ_ERR_INVAL); };
         },
         "TLS with the CA file ca.crt cannot be set up (", false},
    };
    // All at once: one window of a few seconds for them all.
    std::vector<TMosquitto> libraries(std::size(rows), real);
    std::vector<std::unique_ptr<Lone>> boards;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        TPublishSettings s = On(broker.Port(), rows[i].topic);
        rows[i].standIn(libraries[i], s);
        TPublisher::TInternals internals;
        internals.library = &libraries[i];
        boards.push_back(std::make_unique<Lone>(s, internals));
    }
    // A thread that does not wait wakes thousands of times a second.
    constexpr std::int64_t kMostWakeups = 40;
    const auto windowEnd = std::chrono::steady_clock::now() + 4s;
    Eventually([&] {
        for (const auto& b : boards)
            if (b->Status().wakeups > kMostWakeups) return true;
        return std::chrono::steady_clock::now() >= windowEnd;
    });
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.topic);
        const auto status = boards[i]->Status();
        const auto said = boards[i]->Said();
        std::printf("%s: %lld wake-ups, %d tries to connect in 4 s: %s\n", r.topic,
                    static_cast<long long>(status.wakeups), status.attempts, said.empty() ? "" : said.back().c_str());
        EXPECT_LE(status.wakeups, kMostWakeups);
        EXPECT_EQ(status.connections, r.connects ? 1 : 0);
        ASSERT_EQ(said.size(), r.connects ? 2u : 1u);
        EXPECT_TRUE(said.back().starts_with(std::string("MQTT: ") + r.said)) << said.back();
        if (r.connects) {
            EXPECT_EQ(status.attempts, 1);
            EXPECT_LE(g_publishTries.load(), 4) << "tried after 0, 1 and 3 s";
        } else {
            EXPECT_LE(status.attempts, 4) << "tried after 0, 1 and 3 s";
        }
    }
}

// A port that takes the connection and never answers: the board says the
// broker does not answer, whether its own wait for the broker's answer or
// the library's keep-alive ends the try first.
TEST(PublisherOnBroker, ABrokerThatNeverAnswersIsSaidSo)
{
    SilentPort silent;
    struct Row {
        const char* name;
        TPublisher::TInternals internals;
    };
    TPublisher::TInternals shortWait, shortKeepAlive;
    shortWait.answerWait = 2s;
    shortKeepAlive.keepAlive = 5;
    const Row rows[] = {{"the wait for an answer", shortWait}, {"the keep-alive", shortKeepAlive}};
    std::vector<std::unique_ptr<Lone>> boards;
    for (const Row& r : rows) boards.push_back(std::make_unique<Lone>(On(silent.Port(), "silent"), r.internals));
    const std::string line = "MQTT: no connection to 127.0.0.1:" + std::to_string(silent.Port()) + ": the broker does not answer";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_TRUE(Eventually([&] { return !boards[i]->Said().empty(); }));
        EXPECT_EQ(boards[i]->Said(), std::vector<std::string>{line});
        EXPECT_EQ(boards[i]->Status().connections, 0);
    }
}

// Two boards given one client id throw each other off the broker. Each
// says so once and backs off, so the broker sees few connections, and
// every piece arrives: twice only if the broker had it when a connection
// was taken from under its acknowledgement (QoS 1 delivers at least once).
TEST(PublisherOnBroker, TwoBoardsWithOneClientIdBackOffAndSaySoOnce)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::Plain);
    Subscriber live(broker.Port(), "twin/#");
    ASSERT_TRUE(live.WaitListening()) << "every piece is counted from the first";
    struct Pair {
        const char* name;
        bool mqtt311;
    };
    const Pair pairs[] = {{"MQTT 5", false}, {"MQTT 3.1.1", true}};
    std::vector<std::unique_ptr<Lone>> boards;
    std::vector<std::string> topics;
    for (std::size_t p = 0; p < std::size(pairs); ++p) {
        for (const char* side : {"a", "b"}) {
            topics.push_back("twin/" + std::to_string(p) + side);
            TPublishSettings s = On(broker.Port(), topics.back());
            s.clientId = "twin-" + std::to_string(p);
            TPublisher::TInternals internals;
            internals.mqtt311 = pairs[p].mqtt311;
            boards.push_back(std::make_unique<Lone>(s, internals));
        }
    }
    // 20 s, a piece a tenth of a second on each board in the first 10 s;
    // the connections each made are counted at 10 s and at 20 s.
    constexpr int kPieces = 100;
    std::vector<int> halfway(boards.size()), made(boards.size());
    for (int t = 0; t < 2 * kPieces; ++t) {
        if (t < kPieces)
            for (auto& b : boards) b->publisher->Produced(1, TShown{}, kNow + t * 100ms);
        std::this_thread::sleep_for(100ms);
        for (std::size_t i = 0; i < boards.size(); ++i)
            (t < kPieces ? halfway : made)[i] = boards[i]->Status().connections;
    }
    // Each gets its turn on the broker and sends what waits.
    ASSERT_TRUE(Eventually([&] {
        for (const auto& b : boards)
            if (b->Status().unsent != 0) return false;
        return true;
    }));
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(std::string(pairs[i / 2].name) + " " + topics[i]);
        const auto status = boards[i]->Status();
        const auto said = boards[i]->Said();
        const std::string count = topics[i] + "/count";
        ASSERT_TRUE(live.WaitFor([&](const Messages& m) { return Summed(Only(m, count)) >= kPieces; }))
            << Summed(live.On(count));
        const std::int64_t summed = Summed(live.On(count));
        std::printf("%s %s: %d connections in 20 s (%d in the last 10 s), %zu lines, %d pieces fed, %lld summed, "
                    "%lld sent again\n",
                    pairs[i / 2].name, topics[i].c_str(), made[i], made[i] - halfway[i], said.size(), kPieces,
                    static_cast<long long>(summed), static_cast<long long>(status.resent));
        EXPECT_EQ(Saying(said, "ClientId 'twin-" + std::to_string(i / 2) + "'"), 1u) << ::testing::PrintToString(said);
        // Taking the id back every second made some 10 in 20 s, 5 in the
        // last 10 s; a pause that doubles, 5 and 1 or 2.
        EXPECT_LE(made[i], 7);
        EXPECT_LE(made[i] - halfway[i], 3);
        EXPECT_LE(summed, kPieces + status.resent);
    }
}

TEST(PublisherOnFakeBroker, ABrokerWithoutMqtt5IsSpokenToInMqtt311FromThenOn)
{
    FakeBroker broker(FakeBroker::Kind::Mqtt311);
    Lone board(On(broker.Port(), "old"));
    ASSERT_TRUE(Eventually([&] { return broker.Versions().size() >= 3; }));
    EXPECT_EQ(broker.Versions(), (std::vector<int>{5, 4, 4}));
    const auto said = board.Said();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "MQTT: connected to 127.0.0.1:" + std::to_string(broker.Port()) + " as test-old (MQTT 3.1.1)");
    EXPECT_EQ(Saying(said, "refused"), 0u);
}

// A broker that says it gave the client id to another client (MQTT 5) is
// believed at once.
TEST(PublisherOnFakeBroker, ASessionTakenOverIsSaidOnceAndBacksOff)
{
    FakeBroker broker(FakeBroker::Kind::TakesOver);
    Lone board(On(broker.Port(), "taken"));
    ASSERT_TRUE(Eventually([&] { return board.Status().connections >= 3; }));
    const std::string where = "127.0.0.1:" + std::to_string(broker.Port());
    EXPECT_EQ(board.Said(), (std::vector<std::string>{
                                "MQTT: connected to " + where + " as test-taken",
                                "MQTT: another client uses ClientId 'test-taken' on " + where +
                                    " and the broker gave it this board's connection; give every board its own ClientId"}));
}

// A board started again on a record that found pieces made while it was
// off (60 here: 10 it had counted after the record's last hour, 50 after
// its last reading) sends those its last run had not sent: the ones beyond
// the count of the state that run left on the broker, which the board reads
// before its own first state replaces it.
TEST(PublisherOnBroker, PiecesMadeWhileTheBoardWasOffGoOutLessThoseItsLastRunSent)
{
    TempDir dir;
    Broker broker(dir.Path(), Broker::Kind::WriteOnly);
    const auto state = [](const char* made) {
        return std::string("{\"made\": ") + made + ", \"plan\": 500, \"remaining\": 0, \"product\": \"P\", "
               "\"link\": true, \"time\": \"2026-03-05T09:00:00+01:00\"}";
    };
    struct Row {
        const char* topic;
        std::string lastState;  // retained before the start; empty: none
        bool mayRead;           // the board may read its own topics
        std::int64_t sent;      // pieces in its count messages before its own 3
        std::string said;       // part of its one line; empty: none
    };
    const Row rows[] = {
        {"never-stated", "", true, 60, ""},
        {"stated-1030", state("1030"), true, 20, ""},
        {"stated-1050", state("1050"), true, 0, ""},
        {"stated-before-the-record", state("900"), true, 60, ""},
        {"stated-no-count", state("null"), true, 60, ""},
        {"write-only", state("1030"), false, 60,
         "MQTT: the last state on write-only/state cannot be read (the broker sent back no kept message, not even "
         "the board's own online one: it keeps none, or lets the board read none); the 60 pieces made while the "
         "board was off go out whole, though some may have gone before"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.topic);
        const std::string topic = r.topic;
        if (!r.lastState.empty())
            Shell("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) + " -q 1 -r -t " + topic +
                  "/state -m '" + r.lastState + "'");
        // A kept message of the test's own tells when the subscriber listens.
        Shell("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) + " -q 1 -r -t " + topic +
              "/listening -m yes");
        Subscriber live(broker.Port(), topic + "/#");
        ASSERT_TRUE(live.WaitListening());
        ASSERT_TRUE(live.WaitFor([&](const Messages& m) { return !Only(m, topic + "/listening").empty(); }));
        TPublishSettings s = On(broker.Port(), topic);
        s.resumes = true;
        if (!r.mayRead) {
            s.user = Broker::kUser;
            s.passwordFile = "(given)";
        }
        auto board = std::make_unique<Board>(s, Broker::kPassword);
        board->feed.Resume({1000, kNow, 10});
        board->Count(1050);
        board->Count(1053);
        ASSERT_TRUE(live.WaitFor([&](const Messages& m) { return Last(m, topic + "/state", "\"made\": 1053,"); }))
            << broker.Log();
        const auto said = board->Said();
        if (r.said.empty()) EXPECT_EQ(said.size(), 1u) << said.back();  // connected
        else EXPECT_EQ(Saying(said, r.said), 1u) << said.back();
        board.reset();  // what waits is sent and acknowledged, then "false"
        ASSERT_TRUE(live.WaitFor([&](const Messages& m) { return Last(m, topic + "/online", "false"); }));
        EXPECT_EQ(Summed(live.On(topic + "/count")), r.sent + 3);
    }
}

} // namespace
} // namespace publish
