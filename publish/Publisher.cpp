#include "publish/Publisher.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <type_traits>

#include <dlfcn.h>
#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace publish {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kKeepAlive = 30;                // seconds
constexpr auto kConnackWait = 30s;            // for the broker's answer to a connection
constexpr auto kFarewellWait = 2s;            // for the last acknowledgements at the end
constexpr auto kEndWait = 3s;                 // for the thread at the end, then it is left

std::once_flag g_libraryReady;

// libmosquitto is opened when a board first publishes rather than linked:
// with it comes the TLS library, and loading the two cost every start of a
// board without MQTT as much as a twentieth of its start-up.
struct TMosquitto {
    decltype(&::mosquitto_connack_string) mosquitto_connack_string = nullptr;
    decltype(&::mosquitto_connect) mosquitto_connect = nullptr;
    decltype(&::mosquitto_connect_callback_set) mosquitto_connect_callback_set = nullptr;
    decltype(&::mosquitto_destroy) mosquitto_destroy = nullptr;
    decltype(&::mosquitto_disconnect) mosquitto_disconnect = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) mosquitto_disconnect_callback_set = nullptr;
    decltype(&::mosquitto_lib_init) mosquitto_lib_init = nullptr;
    decltype(&::mosquitto_log_callback_set) mosquitto_log_callback_set = nullptr;
    decltype(&::mosquitto_loop_misc) mosquitto_loop_misc = nullptr;
    decltype(&::mosquitto_loop_read) mosquitto_loop_read = nullptr;
    decltype(&::mosquitto_loop_write) mosquitto_loop_write = nullptr;
    decltype(&::mosquitto_new) mosquitto_new = nullptr;
    decltype(&::mosquitto_publish) mosquitto_publish = nullptr;
    decltype(&::mosquitto_publish_callback_set) mosquitto_publish_callback_set = nullptr;
    decltype(&::mosquitto_reinitialise) mosquitto_reinitialise = nullptr;
    decltype(&::mosquitto_socket) mosquitto_socket = nullptr;
    decltype(&::mosquitto_strerror) mosquitto_strerror = nullptr;
    decltype(&::mosquitto_tls_set) mosquitto_tls_set = nullptr;
    decltype(&::mosquitto_username_pw_set) mosquitto_username_pw_set = nullptr;
    decltype(&::mosquitto_want_write) mosquitto_want_write = nullptr;
    decltype(&::mosquitto_will_set) mosquitto_will_set = nullptr;
};

const TMosquitto* g_lib = nullptr;
std::string g_libError;

// Once; false with the reason in g_libError when the library cannot be had.
bool OpenLibrary()
{
    static const bool opened = [] {
        void* handle = ::dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            g_libError = e ? e : "libmosquitto.so.1 cannot be loaded";
            return false;
        }
        static TMosquitto l;
        bool all = true;
        const auto Take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            if (!function && all) {
                all = false;
                g_libError = std::string("libmosquitto.so.1 lacks ") + name;
            }
        };
        Take(l.mosquitto_connack_string, "mosquitto_connack_string");
        Take(l.mosquitto_connect, "mosquitto_connect");
        Take(l.mosquitto_connect_callback_set, "mosquitto_connect_callback_set");
        Take(l.mosquitto_destroy, "mosquitto_destroy");
        Take(l.mosquitto_disconnect, "mosquitto_disconnect");
        Take(l.mosquitto_disconnect_callback_set, "mosquitto_disconnect_callback_set");
        Take(l.mosquitto_lib_init, "mosquitto_lib_init");
        Take(l.mosquitto_log_callback_set, "mosquitto_log_callback_set");
        Take(l.mosquitto_loop_misc, "mosquitto_loop_misc");
        Take(l.mosquitto_loop_read, "mosquitto_loop_read");
        Take(l.mosquitto_loop_write, "mosquitto_loop_write");
        Take(l.mosquitto_new, "mosquitto_new");
        Take(l.mosquitto_publish, "mosquitto_publish");
        Take(l.mosquitto_publish_callback_set, "mosquitto_publish_callback_set");
        Take(l.mosquitto_reinitialise, "mosquitto_reinitialise");
        Take(l.mosquitto_socket, "mosquitto_socket");
        Take(l.mosquitto_strerror, "mosquitto_strerror");
        Take(l.mosquitto_tls_set, "mosquitto_tls_set");
        Take(l.mosquitto_username_pw_set, "mosquitto_username_pw_set");
        Take(l.mosquitto_want_write, "mosquitto_want_write");
        Take(l.mosquitto_will_set, "mosquitto_will_set");
        if (all) g_lib = &l;
        return all;
    }();
    return opened;
}

const TMosquitto& Lib() { return *g_lib; }


struct TNote {
    TCorrection correction;
    TTime at;
};

} // namespace

std::string StateJson(const TShown& s, TTime now)
{
    std::string j = "{\"made\": " + JsonNumber(s.made) + ", \"plan\": " + std::to_string(s.plan) +
                    ", \"remaining\": " + JsonNumber(s.remaining) + ", \"product\": " + JsonString(s.product) +
                    ", \"link\": " + (s.link ? "true" : "false") + ", \"time\": " + JsonString(LocalIso(now)) + "}";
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

struct TPublisher::TImpl {
    TImpl(TPublishSettings s, std::string pw, TReport r, TClock c)
        : settings(std::move(s)), password(std::move(pw)), report(std::move(r)), clock(std::move(c))
    {
        if (!clock) clock = [] { return std::chrono::system_clock::now(); };
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        where = settings.host + ":" + std::to_string(settings.port);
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
    void Run();
    bool Session();
    void Pause(Steady::duration pause);
    bool Stopping()
    {
        std::lock_guard<std::mutex> hold(lock);
        return stop;
    }
    void TakeWakes();
    void Configure();
    void Connected();
    void Ended(bool up);
    // Publishes what is due; the time at which something next falls due.
    Steady::time_point Send(Steady::time_point now, bool atOnce);
    bool Quiet();
    int Publish(const std::string& topic, const std::string& body, bool retain);
    // Waits for the socket, the wake-up or the deadline and lets the
    // library read, write and keep alive; false once the connection ended.
    bool Turn(Steady::time_point until);
    std::string Reason(int rc) const;
    void Say(const std::string& text)
    {
        if (text == said) return;
        said = text;
        report("MQTT: " + text);
    }

    static void OnConnect(mosquitto*, void* self, int rc)
    {
        auto* me = static_cast<TImpl*>(self);
        me->connackSeen = true;
        me->connackCode = rc;
    }
    static void OnDisconnect(mosquitto*, void* self, int rc)
    {
        auto* me = static_cast<TImpl*>(self);
        if (!me->lost) me->lostCode = rc;
        me->lost = true;
    }
    static void OnPublish(mosquitto*, void* self, int mid) { static_cast<TImpl*>(self)->Acknowledged(mid); }
    static void OnLog(mosquitto*, void* self, int level, const char* text)
    {
        if (level == MOSQ_LOG_ERR && text) static_cast<TImpl*>(self)->logError = text;
    }
    void Acknowledged(int mid);

    const TPublishSettings settings;
    std::string password;
    const TReport report;
    TClock clock;
    std::string where;
    int wakeFd = -1;

    mutable std::mutex lock;
    std::optional<TShown> state;  // the newest, not yet taken by the thread
    std::int64_t pieces = 0;
    TTime piecesAt{};
    std::deque<TNote> corrections;  // the first is the one on its way
    bool stop = false;
    bool wakePending = false;

    std::atomic<bool> connected{false};
    std::atomic<int> attempts{0};
    std::atomic<std::int64_t> unsentSeen{0};
    std::mutex endLock;
    std::condition_variable endSignal;
    bool finished = false;

    // Only the thread touches what follows.
    mosquitto* mosq = nullptr;
    std::string said;
    bool connackSeen = false;
    int connackCode = 0;
    bool lost = false;
    int lostCode = 0;
    std::string logError;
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
    int farewellMid = -1;
    bool farewellAcked = false;
};

// ---------------------------------------------------------------- board side

TPublisher::TPublisher(TPublishSettings settings, std::string password, TReport report, TClock clock)
    : impl_(std::make_shared<TImpl>(std::move(settings), std::move(password), std::move(report), std::move(clock)))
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

TPublisher::TStatus TPublisher::Status() const
{
    TStatus s;
    s.connected = impl_->connected.load();
    s.attempts = impl_->attempts.load();
    std::lock_guard<std::mutex> hold(impl_->lock);
    s.unsent = impl_->pieces + impl_->unsentSeen.load();
    s.corrections = impl_->corrections.size();
    return s;
}

// ---------------------------------------------------------------- thread

void TPublisher::TImpl::Run()
{
    if (!OpenLibrary()) {
        report("MQTT: " + g_libError + "; no connection to the broker");
        return;
    }
    std::call_once(g_libraryReady, [] { Lib().mosquitto_lib_init(); });
    mosq = Lib().mosquitto_new(settings.clientId.c_str(), true, this);
    if (!mosq) {
        report("MQTT: no client could be made (" + std::string(std::strerror(errno)) + ")");
        return;
    }
    Steady::duration pause = 1s;
    while (!Stopping()) {
        ++attempts;
        const bool up = Session();
        if (Stopping()) break;
        pause = up ? Steady::duration(1s) : pause;
        Pause(pause);
        if (!up) pause = std::min<Steady::duration>(pause * 2, kLongestPause);
    }
    Lib().mosquitto_destroy(mosq);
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

void TPublisher::TImpl::Configure()
{
    // A fresh client for every connection: nothing the library kept from
    // the last one goes out again behind our back.
    Lib().mosquitto_reinitialise(mosq, settings.clientId.c_str(), true, this);
    Lib().mosquitto_connect_callback_set(mosq, OnConnect);
    Lib().mosquitto_disconnect_callback_set(mosq, OnDisconnect);
    Lib().mosquitto_publish_callback_set(mosq, OnPublish);
    Lib().mosquitto_log_callback_set(mosq, OnLog);
    const std::string online = settings.topic + "/online";
    Lib().mosquitto_will_set(mosq, online.c_str(), 5, "false", 1, true);
    if (!settings.user.empty())
        Lib().mosquitto_username_pw_set(mosq, settings.user.c_str(), settings.passwordFile.empty() ? nullptr : password.c_str());
    if (!settings.caFile.empty()) Lib().mosquitto_tls_set(mosq, settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    connackSeen = false;
    lost = false;
    logError.clear();
}

std::string TPublisher::TImpl::Reason(int rc) const
{
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    if (rc == MOSQ_ERR_EAI) return "the host name cannot be resolved";
    std::string r = Lib().mosquitto_strerror(rc);
    if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL) && !logError.empty())
        r += " (" + logError + ")";
    return r;
}

bool TPublisher::TImpl::Session()
{
    Configure();
    const int rc = Lib().mosquitto_connect(mosq, settings.host.c_str(), settings.port, kKeepAlive);
    if (rc != MOSQ_ERR_SUCCESS) {
        Say("no connection to " + where + ": " + Reason(rc));
        return false;
    }
    const Steady::time_point began = Steady::now();
    bool up = false;
    for (;;) {
        if (connackSeen && connackCode != 0) {
            Say(where + " refused the connection: " + Lib().mosquitto_connack_string(connackCode));
            Ended(false);
            return false;
        }
        if (connackSeen && !up) {
            up = true;
            Connected();
        }
        if (Stopping()) {
            if (!up) {
                Ended(false);
                return false;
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
            Lib().mosquitto_disconnect(mosq);
            Ended(true);
            return true;
        }
        Steady::time_point due = Steady::now() + 5s;  // keep-alive looks at least this often
        if (up) due = std::min(due, Send(Steady::now(), false));
        else if (Steady::now() - began > kConnackWait) {
            Say("no connection to " + where + ": the broker does not answer");
            Ended(false);
            return false;
        }
        if (!Turn(due)) {
            const std::string why = Reason(lostCode);
            if (connackSeen && connackCode != 0) continue;  // the refusal says more
            Say((up ? "connection to " + where + " lost: " : "no connection to " + where + ": ") + why);
            Ended(up);
            return up;
        }
    }
}

bool TPublisher::TImpl::Turn(Steady::time_point until)
{
    const int sock = Lib().mosquitto_socket(mosq);
    if (sock < 0) {
        if (!lost) lostCode = MOSQ_ERR_CONN_LOST;
        lost = true;
        return false;
    }
    pollfd p[2] = {{sock, static_cast<short>(POLLIN | (Lib().mosquitto_want_write(mosq) ? POLLOUT : 0)), 0},
                   {wakeFd, POLLIN, 0}};
    const auto left = std::max<std::int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count());
    if (poll(p, 2, static_cast<int>(left)) > 0) {
        if (p[1].revents & POLLIN) TakeWakes();
        int rc = MOSQ_ERR_SUCCESS;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) rc = Lib().mosquitto_loop_read(mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS && (p[0].revents & POLLOUT)) rc = Lib().mosquitto_loop_write(mosq, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (!lost) lostCode = rc;
            lost = true;
        }
    }
    if (!lost) {
        const int rc = Lib().mosquitto_loop_misc(mosq);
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
    Say("connected to " + where + " as " + settings.clientId);
    Publish(settings.topic + "/online", "true", true);
    stateOwed = latest.has_value();
    stateAt = countAt = Steady::time_point{};
}

void TPublisher::TImpl::Ended(bool up)
{
    connected = false;
    // Pieces whose message the broker did not acknowledge go again.
    unsent += countOnTheWay;
    countOnTheWay = 0;
    unsentSeen = unsent;
    countMid = stateMid = correctionMid = farewellMid = -1;
    if (!up || !Stopping()) Lib().mosquitto_reinitialise(mosq, settings.clientId.c_str(), true, this);
}

int TPublisher::TImpl::Publish(const std::string& topic, const std::string& body, bool retain)
{
    int mid = -1;
    if (Lib().mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(body.size()), body.data(), 1, retain) !=
        MOSQ_ERR_SUCCESS)
        return -1;
    return mid;
}

bool TPublisher::TImpl::Quiet()
{
    std::lock_guard<std::mutex> hold(lock);
    return !stateOwed && stateMid < 0 && countMid < 0 && unsent == 0 && pieces == 0 && corrections.empty() &&
           !state;
}

Steady::time_point TPublisher::TImpl::Send(Steady::time_point now, bool atOnce)
{
    std::optional<TNote> correction;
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
        if (correctionMid < 0 && !corrections.empty()) correction = corrections.front();
    }
    unsentSeen = unsent + countOnTheWay;
    Steady::time_point due = now + 24h;

    // One message of a topic on its way at a time: a newer state waits for
    // the broker's acknowledgement and replaces any other waiting.
    if (latest && stateMid < 0) {
        if (now - stateAt >= kRefresh) stateOwed = true;
        if (stateOwed && (atOnce || now - stateAt >= kGap)) {
            stateMid = Publish(settings.topic + "/state", StateJson(*latest, clock()), true);
            if (stateMid >= 0) {
                stateOwed = false;
                stateAt = now;
            }
        }
        due = std::min(due, stateOwed ? stateAt + kGap : stateAt + kRefresh);
    }
    if (unsent != 0 && countMid < 0) {
        if (atOnce || now - countAt >= kGap) {
            countMid = Publish(settings.topic + "/count", CountJson(unsent, unsentAt), false);
            if (countMid >= 0) {
                countOnTheWay = unsent;
                unsent = 0;
                countAt = now;
            }
        } else {
            due = std::min(due, countAt + kGap);
        }
    }
    if (correction) correctionMid = Publish(settings.topic + "/correction", CorrectionJson(correction->correction, correction->at), false);
    return due;
}

void TPublisher::TImpl::Acknowledged(int mid)
{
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
    if (mid == farewellMid) farewellAcked = true;
}

} // namespace publish
