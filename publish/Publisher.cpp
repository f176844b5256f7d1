#include "publish/Publisher.h"

#include "publish/Mosquitto.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace publish {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr auto kFarewellWait = 2s;            // for the last acknowledgements at the end
constexpr auto kEndWait = 3s;                 // for the thread at the end, then it is left
constexpr auto kKeepAliveLook = 5s;           // the library's keep-alive is looked after at least this often

struct TNote {
    TCorrection correction;
    TTime at;
};

struct TMissedNote {
    std::int64_t pieces = 0;  // as the record found them
    std::int64_t made = 0;    // the count they reach
    TTime at{};
};

} // namespace

std::string StateJson(const TShown& s, TTime now)
{
    std::string j = "{\"made\": " + JsonNumber(s.made) + ", \"plan\": " + std::to_string(s.plan) +
                    ", \"remaining\": " + JsonNumber(s.remaining) + ", \"product\": " + JsonString(s.product) +
                    ", \"link\": " + (s.link ? "true" : "false");
    if (s.pace) {
        const TPaceShown& p = *s.pace;
        const auto time = [](const std::optional<TTime>& t) { return t ? JsonString(LocalIso(*t)) : "null"; };
        j += ", \"shift\": " + time(p.shift) + ", \"shiftMade\": " + JsonNumber(p.made) +
             ", \"target\": " + JsonNumber(p.target) + ", \"difference\": " + JsonNumber(p.difference) +
             ", \"rate\": " + JsonNumber(p.rate) + ", \"planDoneAt\": " + time(p.planDoneAt) +
             ", \"behind\": " + (p.behind ? "true" : "false");
    }
    j += ", \"time\": " + JsonString(LocalIso(now)) + "}";
    return j;
}

std::string CountJson(std::int64_t pieces, TTime at)
{
    return "{\"timestamp_ms\": " + std::to_string(MillisecondsOf(at)) + ", \"count\": " + std::to_string(pieces) + "}";
}

std::string CorrectionJson(const TCorrection& c, TTime at)
{
    return "{\"timestamp_ms\": " + std::to_string(MillisecondsOf(at)) + ", \"old\": " + std::to_string(c.before) +
           ", \"new\": " + std::to_string(c.after) + ", \"reset\": " + (c.reset ? "true" : "false") + "}";
}

std::string ShiftJson(const TShiftSummary& s)
{
    return "{\"start\": " + JsonString(LocalIso(s.start)) + ", \"end\": " + JsonString(LocalIso(s.end)) +
           ", \"made\": " + std::to_string(s.made) + ", \"target\": " + JsonNumber(s.target) +
           ", \"difference\": " + JsonNumber(s.difference) + ", \"silentMinutes\": " + JsonNumber(s.silentMinutes) +
           "}";
}

std::optional<std::int64_t> MadeOfState(const std::string& body)
{
    const std::string key = "\"made\":";
    const auto at = body.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = body.find_first_not_of(' ', at + key.size());
    if (i == std::string::npos) return std::nullopt;
    const bool negative = body[i] == '-';
    if (negative) ++i;
    std::int64_t made = 0;
    std::size_t digits = 0;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9' && digits < 12; ++i, ++digits)
        made = made * 10 + (body[i] - '0');
    if (digits == 0) return std::nullopt;  // null: the device had not answered
    return negative ? -made : made;
}

struct TPublisher::TImpl {
    TImpl(TPublishSettings s, std::string pw, TReport r, TClock c, TInternals i)
        : settings(std::move(s)), password(std::move(pw)), report(std::move(r)), clock(std::move(c)), internals(i)
    {
        if (!clock) clock = [] { return std::chrono::system_clock::now(); };
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        where = settings.host + ":" + std::to_string(settings.port);
        protocol = internals.mqtt311 ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5;
    }
    ~TImpl()
    {
        explicit_bzero(password.data(), password.size());
        if (wakeFd >= 0) close(wakeFd);
    }

    // ---- the user-interface side, under `lock`
    void Wake(std::unique_lock<std::mutex>& hold)
    {
        const bool write = !wakePending;
        wakePending = true;
        hold.unlock();
        if (write) eventfd_write(wakeFd, 1);
    }

    // ---- the thread
    enum class TEnd {
        Failed,     // no connection, or one that did not last: the pause grows
        Lost,       // a connection that was up for a while ended: a short pause
        Contended,  // another client took the client id: the pause grows
        Again,      // at once, with MQTT 3.1.1
    };
    void Run();
    TEnd Session();
    void Pause(Steady::duration pause);
    bool Stopping()
    {
        std::lock_guard<std::mutex> hold(lock);
        return stop;
    }
    void TakeWakes();
    bool Configure();
    bool Set(const std::string& what, int rc);
    void Connected();
    void Ended(bool up);
    TEnd Lost(Steady::time_point upAt);
    // Publishes what is due; the time at which something next falls due.
    Steady::time_point Send(Steady::time_point now, bool atOnce);
    bool Quiet();
    int Publish(const std::string& topic, const std::string& body, bool retain);
    void Hold(const std::string& topic, const std::string& why);
    // Waits for the socket, the wake-up or the deadline and lets the
    // library read, write and keep alive; false once the connection ended.
    bool Turn(Steady::time_point until);
    std::string Reason(int rc) const;
    std::string Refusal(int code) const;
    std::string TopicOf(int mid) const;
    void Say(const std::string& text)
    {
        if (text == said) return;
        said = text;
        report("MQTT: " + text);
    }

    static void OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*)
    {
        auto* me = static_cast<TImpl*>(self);
        me->connackSeen = true;
        me->connackCode = rc;
    }
    // `rc` is the library's error, or with MQTT 5 the reason the broker
    // gave in its DISCONNECT.
    static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*)
    {
        auto* me = static_cast<TImpl*>(self);
        if (!me->lost) me->lostCode = rc;
        me->lost = true;
    }
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*)
    {
        static_cast<TImpl*>(self)->Acknowledged(mid, reason);
    }
    static void OnLog(mosquitto*, void* self, int level, const char* text)
    {
        if (level == MOSQ_LOG_ERR && text) static_cast<TImpl*>(self)->logError = text;
    }
    void Acknowledged(int mid, int reason);

    // A resuming board's look at its last state, before its first one.
    void StartLook();
    void EndLook(std::optional<std::int64_t> made, const std::string& failure);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted, const mosquitto_property*)
    {
        auto* me = static_cast<TImpl*>(self);
        if (mid == me->setMid) {
            me->Granted(count > 0 ? granted[0] : 0x80);
            return;
        }
        if (!me->looking || mid != me->lookMid) return;
        for (int i = 0; i < 2; ++i) {
            const int code = i < count ? granted[i] : 0x80;
            if (code >= 0x80) {
                me->EndLook(std::nullopt, std::string("the broker refused it: ") + me->lib->mosquitto_reason_string(code));
                return;
            }
        }
        // The retained messages come right behind the grant.
        me->lookGranted = true;
        me->lookUntil = std::min(me->lookUntil, Steady::now() + kRetainedWait);
    }
    // The state's retained message comes before the presence's, which the
    // board itself left just before it asked: the presence alone tells
    // that no state is kept.
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property*)
    {
        auto* me = static_cast<TImpl*>(self);
        if (!m->topic) return;
        if (me->settings.commands && me->setTopic == m->topic) {
            me->Order(std::string_view(static_cast<const char*>(m->payload), std::size_t(std::max(0, m->payloadlen))),
                      m->retain);
            return;
        }
        if (!me->looking || !m->retain) return;
        if (me->settings.topic + "/state" == m->topic)
            me->EndLook(MadeOfState(std::string(static_cast<const char*>(m->payload), std::size_t(std::max(0, m->payloadlen)))), {});
        else if (me->settings.topic + "/online" == m->topic)
            me->EndLook(std::nullopt, {});
    }
    // The pieces found missed, less those the last run had sent, join the count.
    void CatchUp(const TMissedNote& note);

    // Orders on <Topic>/set and their replies.
    void Subscribe();
    void Granted(int code);
    void Order(std::string_view payload, bool retained);
    void Answer(std::string body);  // under `lock`
    bool SendReplies();

    const TPublishSettings settings;
    std::string password;
    const TReport report;
    TClock clock;
    const TInternals internals;
    std::string where;
    int wakeFd = -1;

    mutable std::mutex lock;
    std::optional<TShown> state;  // the newest, not yet taken by the thread
    std::int64_t pieces = 0;
    TTime piecesAt{};
    std::deque<TNote> corrections;  // the first is the one on its way
    std::deque<TShiftSummary> shifts;  // the first is the one on its way
    std::optional<TMissedNote> missed;
    std::deque<TCommand> inbox;
    std::deque<std::string> replies;  // waiting; those on their way are the thread's
    std::int64_t repliesDropped = 0;
    bool stop = false;
    bool wakePending = false;

    std::atomic<bool> connected{false};
    std::atomic<int> attempts{0};
    std::atomic<int> connections{0};
    std::atomic<std::int64_t> unsentSeen{0};
    std::atomic<std::int64_t> resent{0};
    std::atomic<std::int64_t> wakeups{0};
    std::atomic<bool> listening{false};
    std::atomic<std::size_t> repliesOnTheWay{0};
    std::mutex endLock;
    std::condition_variable endSignal;
    bool finished = false;

    // Only the thread touches what follows.
    const TMosquitto* lib = nullptr;
    mosquitto* mosq = nullptr;
    int protocol = MQTT_PROTOCOL_V5;
    std::string said;
    bool connackSeen = false;
    int connackCode = 0;
    bool lost = false;
    int lostCode = 0;
    std::string logError;
    int shortLived = 0;      // connections in a row lost soon after they were made
    bool contended = false;  // another client uses the client id; said once
    Steady::time_point heldUntil{};  // no message goes before, after one failed
    Steady::duration holdFor = 1s;
    bool onlineOwed = false;
    std::optional<TShown> latest;
    bool stateOwed = false;
    int stateMid = -1;
    Steady::time_point stateAt{};
    std::int64_t unsent = 0;  // taken from the board, not yet on the way
    TTime unsentAt{};
    int countMid = -1;
    std::int64_t countOnTheWay = 0;
    Steady::time_point countAt{};
    int correctionMid = -1;
    int shiftMid = -1;
    int farewellMid = -1;
    bool farewellAcked = false;
    std::optional<TMissedNote> missedNote;
    bool looking = false;       // for the last state, which holds this run's first one back
    bool lookOwed = false;      // looked for once the presence has gone
    bool looked = false;        // the last state was looked for in this run
    bool lookGranted = false;
    int lookMid = -1;
    Steady::time_point lookUntil{};
    std::optional<std::int64_t> lastMade;  // what the last run's state showed
    std::string lookFailure;               // why it could not be seen
    const std::string setTopic = settings.topic + "/set";
    bool subscribeOwed = false;
    int setMid = -1;
    bool saidNoCommands = false;  // on an MQTT 3.1.1 broker
    // The retained order last answered: the broker hands it again on every
    // connection, and it is refused once a run.
    std::optional<std::size_t> retainedAnswered;
    std::deque<std::pair<int, std::string>> repliesSent;  // mid and body, not yet acknowledged
};

// ---------------------------------------------------------------- board side

TPublisher::TPublisher(TPublishSettings settings, std::string password, TReport report, TClock clock,
                       TInternals internals)
    : impl_(std::make_shared<TImpl>(std::move(settings), std::move(password), std::move(report), std::move(clock),
                                    internals))
{
    std::shared_ptr<TImpl> impl = impl_;
    thread_ = std::thread([impl] {
        impl->Run();
        std::lock_guard<std::mutex> hold(impl->endLock);
        impl->finished = true;
        impl->endSignal.notify_all();
    });
    // Named before anyone looks: the bench tells the board's threads apart by name.
    pthread_setname_np(thread_.native_handle(), "mqtt");
}

TPublisher::~TPublisher()
{
    {
        std::unique_lock<std::mutex> hold(impl_->lock);
        impl_->stop = true;
        impl_->Wake(hold);
    }
    std::unique_lock<std::mutex> hold(impl_->endLock);
    // A connection in the making cannot be cut short; the thread then ends
    // on its own, holding what it needs.
    if (impl_->endSignal.wait_for(hold, kEndWait, [this] { return impl_->finished; })) {
        hold.unlock();
        thread_.join();
    } else {
        thread_.detach();
    }
}

void TPublisher::StateChanged(const TShown& shown, TTime)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    impl_->state = shown;
    impl_->Wake(hold);
}

void TPublisher::Produced(std::int64_t pieces, const TShown&, TTime at)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    impl_->pieces += pieces;
    impl_->piecesAt = at;
    impl_->Wake(hold);
}

void TPublisher::Missed(const TMissed& m, const TShown& shown, TTime at)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    impl_->missed = TMissedNote{m.pieces, shown.made.value_or(0), at};
    impl_->Wake(hold);
}

void TPublisher::Corrected(const TCorrection& c, const TShown&, TTime at)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    auto& waiting = impl_->corrections;
    if (waiting.size() >= kMostCorrections) {
        // The newest waiting one, never the one on its way, takes this one
        // in: from its old count to this one's new count.
        TNote& last = waiting.back();
        last.correction.after = c.after;
        last.correction.reset = last.correction.reset && c.reset;
        last.at = at;
    } else {
        waiting.push_back({c, at});
    }
    impl_->Wake(hold);
}

void TPublisher::ShiftEnded(const TShiftSummary& summary, const TShown&, TTime)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    auto& waiting = impl_->shifts;
    // The first may be on its way and stays; the oldest after it gives way.
    if (waiting.size() >= kMostShifts) waiting.erase(waiting.begin() + 1);
    waiting.push_back(summary);
    impl_->Wake(hold);
}

std::vector<TCommand> TPublisher::TakeCommands()
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    std::vector<TCommand> taken(std::make_move_iterator(impl_->inbox.begin()),
                                std::make_move_iterator(impl_->inbox.end()));
    impl_->inbox.clear();
    return taken;
}

void TPublisher::Reply(const std::optional<std::string>& id, const std::vector<TMember>& applied)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    impl_->Answer(AppliedJson(id, applied));
    impl_->Wake(hold);
}

void TPublisher::Refuse(const std::optional<std::string>& id, const std::string& error)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    impl_->Answer(RefusedJson(id, error));
    impl_->Wake(hold);
}

TPublisher::TStatus TPublisher::Status() const
{
    TStatus s;
    s.connected = impl_->connected.load();
    s.attempts = impl_->attempts.load();
    s.connections = impl_->connections.load();
    s.resent = impl_->resent.load();
    s.wakeups = impl_->wakeups.load();
    s.listening = impl_->listening.load();
    std::lock_guard<std::mutex> hold(impl_->lock);
    s.commands = impl_->inbox.size();
    s.replies = impl_->replies.size() + impl_->repliesOnTheWay.load();
    s.repliesDropped = impl_->repliesDropped;
    s.unsent = impl_->pieces + impl_->unsentSeen.load();
    s.corrections = impl_->corrections.size();
    return s;
}

// ---------------------------------------------------------------- thread

void TPublisher::TImpl::Run()
{
    // Settings made elsewhere than from the file meet the same checks: a
    // broker would refuse them at every try.
    if (const auto refused = Unusable(settings)) {
        report(*refused);
        return;
    }
    lib = internals.library ? internals.library : OpenMosquitto();
    errno = 0;
    mosq = lib->mosquitto_new(settings.clientId.c_str(), true, this);
    if (!mosq) {
        report("MQTT: no client could be made for ClientId '" + Printable(settings.clientId) + "' (" +
               (errno != 0 ? std::strerror(errno) : "libmosquitto gave no reason") + "); no connection to the broker");
        return;
    }
    Steady::duration pause = 1s;
    while (!Stopping()) {
        ++attempts;
        const TEnd end = Session();
        if (Stopping()) break;
        if (end == TEnd::Again) continue;
        if (end == TEnd::Lost) pause = 1s;
        Pause(pause);
        if (end != TEnd::Lost) pause = std::min<Steady::duration>(pause * 2, kLongestPause);
    }
    lib->mosquitto_destroy(mosq);
    mosq = nullptr;
}

void TPublisher::TImpl::Pause(Steady::duration pause)
{
    const Steady::time_point until = Steady::now() + pause;
    while (!Stopping()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count();
        if (left <= 0) return;
        pollfd p{wakeFd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
        ++wakeups;
        TakeWakes();
    }
}

void TPublisher::TImpl::TakeWakes()
{
    eventfd_t n;
    eventfd_read(wakeFd, &n);
    std::lock_guard<std::mutex> hold(lock);
    wakePending = false;
}

bool TPublisher::TImpl::Set(const std::string& what, int rc)
{
    if (rc == MOSQ_ERR_SUCCESS) return true;
    Say(what + " (" + Reason(rc) + "); no connection to the broker");
    return false;
}

bool TPublisher::TImpl::Configure()
{
    connackSeen = false;
    lost = false;
    logError.clear();
    // A fresh client for every connection: nothing the library kept from
    // the last one goes out again behind our back.
    if (!Set("the MQTT client cannot be made anew",
             lib->mosquitto_reinitialise(mosq, settings.clientId.c_str(), true, this)))
        return false;
    lib->mosquitto_connect_v5_callback_set(mosq, OnConnect);
    lib->mosquitto_disconnect_v5_callback_set(mosq, OnDisconnect);
    lib->mosquitto_publish_v5_callback_set(mosq, OnPublish);
    lib->mosquitto_log_callback_set(mosq, OnLog);
    lib->mosquitto_subscribe_v5_callback_set(mosq, OnSubscribe);
    lib->mosquitto_message_v5_callback_set(mosq, OnMessage);
    if (!Set(protocol == MQTT_PROTOCOL_V5 ? "MQTT 5 cannot be asked for" : "MQTT 3.1.1 cannot be asked for",
             lib->mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, protocol)))
        return false;
    const std::string online = settings.topic + "/online";
    if (!Set("the last will on " + online + " cannot be set",
             lib->mosquitto_will_set(mosq, online.c_str(), 5, "false", 1, true)))
        return false;
    if (!settings.user.empty() &&
        !Set("the user name " + Printable(settings.user) + " cannot be set",
             lib->mosquitto_username_pw_set(mosq, settings.user.c_str(),
                                            settings.passwordFile.empty() ? nullptr : password.c_str())))
        return false;
    if (!settings.caFile.empty() &&
        !Set("TLS with the CA file " + settings.caFile + " cannot be set up",
             lib->mosquitto_tls_set(mosq, settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr)))
        return false;
    return true;
}

std::string TPublisher::TImpl::Reason(int rc) const
{
    // A broker's DISCONNECT (MQTT 5): its reason codes begin where the
    // library's own errors end.
    if (rc >= 0x80) return lib->mosquitto_reason_string(rc);
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    if (rc == MOSQ_ERR_EAI) return "the host name cannot be resolved";
    // The library's keep-alive gave up; its own text is "Unknown error.".
    if (rc == MOSQ_ERR_KEEPALIVE) return "the broker does not answer";
    std::string r = lib->mosquitto_strerror(rc);
    if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL) && !logError.empty())
        r += " (" + logError + ")";
    return r;
}

std::string TPublisher::TImpl::Refusal(int code) const
{
    if (protocol != MQTT_PROTOCOL_V5) return lib->mosquitto_connack_string(code);
    // The refusals MQTT 3.1.1 knows too read as they always did.
    switch (code) {
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION: return lib->mosquitto_connack_string(CONNACK_REFUSED_PROTOCOL_VERSION);
    case MQTT_RC_CLIENTID_NOT_VALID: return lib->mosquitto_connack_string(CONNACK_REFUSED_IDENTIFIER_REJECTED);
    case MQTT_RC_SERVER_UNAVAILABLE: return lib->mosquitto_connack_string(CONNACK_REFUSED_SERVER_UNAVAILABLE);
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD: return lib->mosquitto_connack_string(CONNACK_REFUSED_BAD_USERNAME_PASSWORD);
    case MQTT_RC_NOT_AUTHORIZED: return lib->mosquitto_connack_string(CONNACK_REFUSED_NOT_AUTHORIZED);
    default: return lib->mosquitto_reason_string(code);
    }
}

TPublisher::TImpl::TEnd TPublisher::TImpl::Session()
{
    if (!Configure()) return TEnd::Failed;
    const int rc = lib->mosquitto_connect(mosq, settings.host.c_str(), settings.port, internals.keepAlive);
    if (rc != MOSQ_ERR_SUCCESS) {
        Say("no connection to " + where + ": " + Reason(rc));
        return TEnd::Failed;
    }
    const Steady::time_point answerBy = Steady::now() + internals.answerWait;
    Steady::time_point upAt{};
    bool up = false;
    for (;;) {
        if (connackSeen && connackCode != 0) {
            Ended(false);
            if (protocol == MQTT_PROTOCOL_V5 && connackCode == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
                // An older broker; it keeps its MQTT 3.1.1 for this board.
                protocol = MQTT_PROTOCOL_V311;
                return TEnd::Again;
            }
            Say(where + " refused the connection: " + Refusal(connackCode));
            return TEnd::Failed;
        }
        if (connackSeen && !up) {
            up = true;
            upAt = Steady::now();
            Connected();
        }
        if (Stopping()) {
            if (!up) {
                Ended(false);
                return TEnd::Failed;
            }
            if (settings.resumes && !looked) {
                lookOwed = false;
                EndLook(std::nullopt, "the board ended first");
            }
            // Everything waiting goes at once, then "false", all awaited
            // briefly; a broker that does not answer is left.
            const Steady::time_point until = Steady::now() + kFarewellWait;
            bool open = true;
            while (open && Steady::now() < until) {
                Send(Steady::now(), true);
                if (farewellMid < 0 && !farewellAcked && Quiet()) {
                    farewellMid = Publish(settings.topic + "/online", "false", true);
                    if (farewellMid < 0) break;
                }
                if (farewellAcked) break;
                open = Turn(std::min(until, Steady::now() + 100ms));
            }
            lib->mosquitto_disconnect(mosq);
            Ended(true);
            return TEnd::Lost;
        }
        const Steady::time_point now = Steady::now();
        Steady::time_point due = now + kKeepAliveLook;
        if (up) {
            if (looking && now >= lookUntil)
                EndLook(std::nullopt, lookGranted ? "the broker sent back no kept message, not even the board's own "
                                                    "online one: it keeps none, or lets the board read none"
                                                  : "the broker did not answer");
            if (looking) due = std::min(due, lookUntil);
            due = std::min(due, Send(now, false));
            if (contended && now - upAt >= kSettled) {
                contended = false;
                shortLived = 0;
                Say("connected to " + where + " as " + settings.clientId);
            }
        } else if (now >= answerBy) {
            Say("no connection to " + where + ": the broker does not answer");
            Ended(false);
            return TEnd::Failed;
        } else {
            due = std::min(due, answerBy);
        }
        if (!Turn(due)) {
            if (connackSeen && connackCode != 0) continue;  // the refusal says more
            if (up) return Lost(upAt);
            Say("no connection to " + where + ": " + Reason(lostCode));
            Ended(false);
            return TEnd::Failed;
        }
    }
}

// A connection that was up is gone. Two clients with one client id throw
// each other off the broker: the board then backs off as after a failure,
// and says so once, rather than take the id back every second. Mosquitto
// closes the connection it hands over without a word even with MQTT 5, so
// connections that keep ending soon after they were made are taken for it
// too.
TPublisher::TImpl::TEnd TPublisher::TImpl::Lost(Steady::time_point upAt)
{
    const bool takenOver = lostCode == MQTT_RC_SESSION_TAKEN_OVER;
    const bool brief = Steady::now() - upAt < kShortLived || contended;
    shortLived = brief ? shortLived + 1 : 0;
    const std::string id = "ClientId '" + Printable(settings.clientId) + "'";
    if (takenOver || shortLived >= kShortLivedInARow) {
        if (!contended) {
            if (takenOver)
                Say("another client uses " + id + " on " + where +
                    " and the broker gave it this board's connection; give every board its own ClientId");
            else
                Say("the connection to " + where + " was lost within seconds of being made " +
                    std::to_string(shortLived) + " times in a row: another client may use " + id +
                    "; give every board its own ClientId");
        }
        contended = true;
        Ended(true);
        return TEnd::Contended;
    }
    Say("connection to " + where + " lost: " + Reason(lostCode));
    Ended(true);
    // A connection that did not last is no better than none.
    return brief ? TEnd::Failed : TEnd::Lost;
}

bool TPublisher::TImpl::Turn(Steady::time_point until)
{
    const int sock = lib->mosquitto_socket(mosq);
    if (sock < 0) {
        if (!lost) lostCode = MOSQ_ERR_CONN_LOST;
        lost = true;
        return false;
    }
    pollfd p[2] = {{sock, static_cast<short>(POLLIN | (lib->mosquitto_want_write(mosq) ? POLLOUT : 0)), 0},
                   {wakeFd, POLLIN, 0}};
    const auto left = std::max<std::int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count());
    const int ready = poll(p, 2, static_cast<int>(left));
    ++wakeups;
    if (ready > 0) {
        if (p[1].revents & POLLIN) TakeWakes();
        int rc = MOSQ_ERR_SUCCESS;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) rc = lib->mosquitto_loop_read(mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS && (p[0].revents & POLLOUT)) rc = lib->mosquitto_loop_write(mosq, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (!lost) lostCode = rc;
            lost = true;
        }
    }
    if (!lost) {
        const int rc = lib->mosquitto_loop_misc(mosq);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (!lost) lostCode = rc;
            lost = true;
        }
    }
    return !lost;
}

void TPublisher::TImpl::Connected()
{
    connected = true;
    ++connections;
    if (!contended)
        Say("connected to " + where + " as " + settings.clientId +
            (protocol == MQTT_PROTOCOL_V5 ? "" : " (MQTT 3.1.1)"));
    onlineOwed = true;
    stateOwed = latest.has_value();
    stateAt = countAt = Steady::time_point{};
    heldUntil = Steady::time_point{};
    lookOwed = settings.resumes && !looked;
    if (!settings.commands) return;
    if (protocol == MQTT_PROTOCOL_V5) {
        subscribeOwed = true;
    } else if (!saidNoCommands) {
        // MQTT 3.1.1 drops the retain flag of a kept message on its way to
        // a subscription that exists: a stale order would pass for new.
        saidNoCommands = true;
        report("MQTT: commands need MQTT 5, which " + where + " does not speak; " + setTopic +
               " is not subscribed and no command is taken");
    }
}

// The state the last run left retained on the broker: its count shows what
// that run had sent. Read before this run's first state replaces it.
void TPublisher::TImpl::StartLook()
{
    lookOwed = false;
    lookGranted = false;
    const std::string state = settings.topic + "/state", online = settings.topic + "/online";
    char* const topics[] = {const_cast<char*>(state.c_str()), const_cast<char*>(online.c_str())};
    const int rc = lib->mosquitto_subscribe_multiple(mosq, &lookMid, 2, topics, 0, 0, nullptr);
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
        // Looked for again in the next connection.
        if (!lost) lostCode = MOSQ_ERR_CONN_LOST;
        lost = true;
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        looked = true;
        lookFailure = Reason(rc);
        return;
    }
    looking = true;
    lookUntil = Steady::now() + kLookWait;
}

void TPublisher::TImpl::EndLook(std::optional<std::int64_t> made, const std::string& failure)
{
    looking = false;
    looked = true;
    lookMid = -1;
    lastMade = made;
    lookFailure = failure;
    const std::string state = settings.topic + "/state", online = settings.topic + "/online";
    char* const topics[] = {const_cast<char*>(state.c_str()), const_cast<char*>(online.c_str())};
    lib->mosquitto_unsubscribe_multiple(mosq, nullptr, 2, topics, nullptr);
}

void TPublisher::TImpl::CatchUp(const TMissedNote& note)
{
    std::int64_t pieces = note.pieces;
    // Beyond the count the last run stated, nothing of it was sent; below
    // it, all was. No state (none retained, or null): nothing was sent.
    if (lastMade) pieces = std::clamp<std::int64_t>(note.made - *lastMade, 0, note.pieces);
    if (!lookFailure.empty())
        Say("the last state on " + settings.topic + "/state cannot be read (" + lookFailure + "); the " +
            std::to_string(note.pieces) + " pieces made while the board was off go out whole, though some may have gone before");
    if (pieces <= 0) return;
    unsent += pieces;
    unsentAt = std::max(unsentAt, note.at);
}

void TPublisher::TImpl::Ended(bool up)
{
    connected = false;
    if (looking) {
        looking = false;  // looked for again in the next connection
        lookMid = -1;
    }
    // Pieces whose message the broker did not acknowledge go again.
    if (up) resent += countOnTheWay;
    unsent += countOnTheWay;
    countOnTheWay = 0;
    unsentSeen = unsent;
    countMid = stateMid = correctionMid = shiftMid = farewellMid = setMid = -1;
    listening = false;
    subscribeOwed = false;
    {
        // Replies not acknowledged go again, first, in the next connection.
        std::lock_guard<std::mutex> hold(lock);
        for (auto r = repliesSent.rbegin(); r != repliesSent.rend(); ++r)
            if (replies.size() < kMostReplies) replies.push_front(std::move(r->second));
        repliesSent.clear();
        repliesOnTheWay = 0;
    }
    if (!up || !Stopping()) lib->mosquitto_reinitialise(mosq, settings.clientId.c_str(), true, this);
}

int TPublisher::TImpl::Publish(const std::string& topic, const std::string& body, bool retain)
{
    int mid = -1;
    const int rc =
        lib->mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(body.size()), body.data(), 1, retain);
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
        // The broker closed the connection under us; the next turn finds
        // it lost, and the message goes in the next connection.
        if (!lost) lostCode = MOSQ_ERR_CONN_LOST;
        lost = true;
        return -1;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Hold(topic, "cannot be sent (" + Reason(rc) + ")");
        return -1;
    }
    holdFor = 1s;
    return mid;
}

// What failed once most likely fails again at once: no message goes until
// a pause has passed, which grows as the pause between connections does.
void TPublisher::TImpl::Hold(const std::string& topic, const std::string& why)
{
    heldUntil = Steady::now() + holdFor;
    holdFor = std::min<Steady::duration>(holdFor * 2, kLongestPause);
    Say("a message to " + topic + " " + why + "; tried again after a pause");
}

bool TPublisher::TImpl::Quiet()
{
    std::lock_guard<std::mutex> hold(lock);
    return !onlineOwed && !stateOwed && stateMid < 0 && countMid < 0 && unsent == 0 && pieces == 0 &&
           corrections.empty() && shifts.empty() && !state && !missed && !missedNote && replies.empty() &&
           repliesSent.empty();
}

Steady::time_point TPublisher::TImpl::Send(Steady::time_point now, bool atOnce)
{
    std::optional<TNote> correction;
    std::optional<TShiftSummary> shift;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (state) {
            latest = std::move(state);
            state.reset();
            stateOwed = true;
        }
        if (pieces != 0) {
            unsent += pieces;
            unsentAt = piecesAt;
            pieces = 0;
        }
        if (missed) {
            missedNote = missed;
            missed.reset();
        }
        if (correctionMid < 0 && !corrections.empty()) correction = corrections.front();
        if (shiftMid < 0 && !shifts.empty()) shift = shifts.front();
    }
    if (missedNote && (!settings.resumes || looked)) {
        CatchUp(*missedNote);
        missedNote.reset();
    }
    unsentSeen = unsent + countOnTheWay;
    if (now < heldUntil) return heldUntil;
    Steady::time_point due = now + 24h;

    if (onlineOwed) {
        if (Publish(settings.topic + "/online", "true", true) < 0) return heldUntil;
        onlineOwed = false;
    }
    if (lookOwed) StartLook();
    if (subscribeOwed) Subscribe();
    if (!SendReplies()) return heldUntil;
    // One message of a topic on its way at a time: a newer state waits for
    // the broker's acknowledgement and replaces any other waiting.
    // A resuming board's first state waits until the last one was read.
    if (latest && stateMid < 0 && !looking) {
        if (now - stateAt >= kRefresh) stateOwed = true;
        if (stateOwed && (atOnce || now - stateAt >= kGap)) {
            stateMid = Publish(settings.topic + "/state", StateJson(*latest, clock()), true);
            if (stateMid < 0) return heldUntil;
            stateOwed = false;
            stateAt = now;
        }
        due = std::min(due, stateOwed ? stateAt + kGap : stateAt + kRefresh);
    }
    if (unsent != 0 && countMid < 0) {
        if (atOnce || now - countAt >= kGap) {
            countMid = Publish(settings.topic + "/count", CountJson(unsent, unsentAt), false);
            if (countMid < 0) return heldUntil;
            countOnTheWay = unsent;
            unsent = 0;
            countAt = now;
        } else {
            due = std::min(due, countAt + kGap);
        }
    }
    if (correction) {
        correctionMid =
            Publish(settings.topic + "/correction", CorrectionJson(correction->correction, correction->at), false);
        if (correctionMid < 0) return heldUntil;
    }
    if (shift) {
        shiftMid = Publish(settings.topic + "/shift", ShiftJson(*shift), true);
        if (shiftMid < 0) return heldUntil;
    }
    return due;
}

std::string TPublisher::TImpl::TopicOf(int mid) const
{
    if (mid == countMid) return settings.topic + "/count";
    if (mid == correctionMid) return settings.topic + "/correction";
    if (mid == shiftMid) return settings.topic + "/shift";
    if (mid == farewellMid) return settings.topic + "/online";
    return settings.topic + "/state";
}

void TPublisher::TImpl::Acknowledged(int mid, int reason)
{
    for (auto r = repliesSent.begin(); r != repliesSent.end(); ++r) {
        if (r->first != mid) continue;
        // A refused reply would be refused again: it is given up.
        if (reason >= 0x80)
            Say("a reply to " + setTopic + "/result was refused by the broker (" +
                std::string(lib->mosquitto_reason_string(reason)) + ")");
        repliesSent.erase(r);
        repliesOnTheWay = repliesSent.size();
        return;
    }
    // With MQTT 5 the broker may take a message and refuse it (a reason of
    // 0x80 or more, such as "not authorized"): it goes again after a pause,
    // and its pieces or correction wait meanwhile.
    if (reason >= 0x80 && (mid == stateMid || mid == countMid || mid == correctionMid || mid == shiftMid)) {
        Hold(TopicOf(mid), "was refused by the broker (" + std::string(lib->mosquitto_reason_string(reason)) + ")");
        if (mid == stateMid) {
            stateMid = -1;
            stateOwed = true;
        }
        if (mid == countMid) {
            countMid = -1;
            unsent += countOnTheWay;
            countOnTheWay = 0;
            unsentSeen = unsent;
        }
        if (mid == correctionMid) correctionMid = -1;
        if (mid == shiftMid) shiftMid = -1;
        return;
    }
    if (mid == stateMid) stateMid = -1;
    if (mid == countMid) {
        countMid = -1;
        countOnTheWay = 0;
        unsentSeen = unsent;
    }
    if (mid == correctionMid) {
        correctionMid = -1;
        std::lock_guard<std::mutex> hold(lock);
        if (!corrections.empty()) corrections.pop_front();
    }
    if (mid == shiftMid) {
        shiftMid = -1;
        std::lock_guard<std::mutex> hold(lock);
        if (!shifts.empty()) shifts.pop_front();
    }
    if (mid == farewellMid) farewellAcked = true;
}

// ---------------------------------------------------------------- orders

void TPublisher::TImpl::Subscribe()
{
    subscribeOwed = false;
    // Retain As Published: a kept order arrives with its retain flag even
    // on a subscription made before it was kept.
    const int rc = lib->mosquitto_subscribe_v5(mosq, &setMid, setTopic.c_str(), 1, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED,
                                               nullptr);
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
        if (!lost) lostCode = MOSQ_ERR_CONN_LOST;
        lost = true;
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        setMid = -1;
        Say(setTopic + " cannot be subscribed (" + Reason(rc) + "); no command is taken");
    }
}

void TPublisher::TImpl::Granted(int code)
{
    setMid = -1;
    if (code >= 0x80) {
        Say("the broker refused the subscription to " + setTopic + " (" + lib->mosquitto_reason_string(code) +
            "); no command is taken");
        return;
    }
    listening = true;
}

void TPublisher::TImpl::Order(std::string_view payload, bool retained)
{
    if (retained) {
        // An empty one only clears what the broker keeps.
        if (payload.empty()) return;
        const std::size_t seen = std::hash<std::string_view>{}(payload);
        if (retainedAnswered == seen) return;
        retainedAnswered = seen;
        const TParsedCommand parsed = ParseCommand(payload);
        std::lock_guard<std::mutex> hold(lock);
        Answer(RefusedJson(parsed.command.id,
                           "the message is retained: a kept order is never applied; send it without the retain flag"));
        return;
    }
    TParsedCommand parsed = ParseCommand(payload);
    std::lock_guard<std::mutex> hold(lock);
    if (!parsed.Valid()) {
        Answer(RefusedJson(parsed.command.id, parsed.error));
    } else if (inbox.size() >= kMostCommands) {
        Answer(RefusedJson(parsed.command.id, "the board is busy: " + std::to_string(kMostCommands) +
                                                  " commands wait already; send it again later"));
    } else {
        inbox.push_back(std::move(parsed.command));
    }
}

void TPublisher::TImpl::Answer(std::string body)
{
    // A flood of orders must not grow the replies without end: the oldest
    // waiting one gives way.
    if (replies.size() >= kMostReplies) {
        replies.pop_front();
        ++repliesDropped;
    }
    replies.push_back(std::move(body));
}

bool TPublisher::TImpl::SendReplies()
{
    const std::string topic = setTopic + "/result";
    while (repliesSent.size() < kRepliesOnTheWay) {
        std::string body;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (replies.empty()) return true;
            body = std::move(replies.front());
            replies.pop_front();
        }
        const int mid = Publish(topic, body, false);
        if (mid < 0) {
            std::lock_guard<std::mutex> hold(lock);
            replies.push_front(std::move(body));
            return false;
        }
        repliesSent.emplace_back(mid, std::move(body));
        repliesOnTheWay = repliesSent.size();
    }
    return true;
}

} // namespace publish
