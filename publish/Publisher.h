#pragma once
// The board as an MQTT publisher, on a thread of its own (libmosquitto). The
// user-interface thread only leaves the latest state, the pieces made and
// the corrections under a short lock and wakes the thread; it never waits
// for the network. It speaks MQTT 5, and MQTT 3.1.1 to a broker that
// refuses MQTT 5.
//   <Topic>/state       retained, QoS 1: the values shown, on change
//                       (at most one message a quarter second), once a
//                       minute, and at once on every connection
//   <Topic>/count       QoS 1: the pieces made since the last one; pieces
//                       not acknowledged before the connection dropped go
//                       again, summed, in the next connection
//   <Topic>/correction  QoS 1: a correction or device reset, old and new
//   <Topic>/shift       retained, QoS 1: a shift's account at its end
//                       (only with a shift calendar)
//   <Topic>/online      retained: "true" on connect, "false" as the last
//                       will and on a clean end
// With commands on (`TPublishSettings::commands`, MQTT 5 only) it also
// takes orders (publish/Command.h) and answers them:
//   <Topic>/set         subscribed, QoS 1, Retain As Published: a valid
//                       order waits for the user-interface thread, which
//                       takes it on its refresh tick; an invalid one is
//                       refused here; a retained one is never applied, and
//                       refused once a run
//   <Topic>/set/result  QoS 1: the reply to each order
// The pieces the record found made while the board was off go out as a
// count too, less those its last run had sent: what its last state on the
// broker showed tells (`TPublishSettings::resumes`).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "publish/Command.h"
#include "publish/Feed.h"
#include "publish/Settings.h"

namespace publish {

struct TMosquitto;

// What tests change in a publisher; a board keeps the defaults.
struct TPublisherInternals {
    const TMosquitto* library = nullptr;          // none: libmosquitto itself
    std::chrono::milliseconds answerWait{30000};  // for the broker's answer to a connection
    int keepAlive = 30;                           // seconds; libmosquitto takes 5 or more
    bool mqtt311 = false;                         // as after a broker refused MQTT 5
};

class TPublisher : public TSink {
public:
    using TClock = std::function<TTime()>;

    static constexpr std::chrono::milliseconds kGap{250};    // between two messages of a topic
    static constexpr std::chrono::seconds kRefresh{60};      // the state at least this often
    static constexpr std::chrono::seconds kLongestPause{60}; // between two tries to connect
    static constexpr std::size_t kMostCorrections = 64;      // waiting; older ones are merged
    static constexpr std::size_t kMostShifts = 16;           // accounts waiting; the oldest go
    // A connection lost this soon after it was made, kShortLivedInARow
    // times running, is taken for another client with the same client id:
    // MQTT 3.1.1 has no word for it, and Mosquitto says none with MQTT 5.
    static constexpr std::chrono::seconds kShortLived{5};
    static constexpr int kShortLivedInARow = 3;
    // Another client with the same client id is taken to be gone once a
    // connection has lasted this long: longer than its longest pause.
    static constexpr std::chrono::seconds kSettled{2 * kLongestPause};
    // How long the first connection of a resuming board waits for the
    // broker to grant the look at its last state, and then for the state.
    static constexpr std::chrono::seconds kLookWait{10};
    static constexpr std::chrono::seconds kRetainedWait{2};
    // Orders waiting for the user-interface thread; one beyond is refused
    // with a reply. Replies waiting for the broker; beyond, the oldest go.
    static constexpr std::size_t kMostCommands = 1024;
    static constexpr std::size_t kMostReplies = 8192;
    // Replies sent and not yet acknowledged.
    static constexpr std::size_t kRepliesOnTheWay = 32;
    // The largest packet the broker may send a board taking commands, past
    // its topic: an order's bound and room for the rest, so that an order
    // a little too large is still answered.
    static constexpr std::size_t kMostPacketBytes = 8 * kMostCommandBytes;
    using TInternals = TPublisherInternals;

    // Starts the thread; it connects, and reconnects after a growing pause.
    // `password` is used only when the settings name a user.
    TPublisher(TPublishSettings settings, std::string password, TReport report, TClock clock = {},
               TInternals internals = {});
    // Sends what waits and "false" on <Topic>/online, and disconnects; waits
    // for the broker a few seconds at most.
    ~TPublisher() override;
    TPublisher(const TPublisher&) = delete;
    TPublisher& operator=(const TPublisher&) = delete;

    void StateChanged(const TShown&, TTime) override;
    void Produced(std::int64_t pieces, const TShown&, TTime) override;
    void Missed(const TMissed&, const TShown&, TTime) override;
    void Corrected(const TCorrection&, const TShown&, TTime) override;
    void ShiftEnded(const TShiftSummary&, const TShown&, TTime) override;

    // The user-interface thread's side of the orders: those that arrived,
    // oldest first, and the one answer each of them wants.
    std::vector<TCommand> TakeCommands();
    void Reply(const std::optional<std::string>& id, const std::vector<TMember>& applied);
    void Refuse(const std::optional<std::string>& id, const std::string& error);

    struct TStatus {
        bool connected = false;
        int attempts = 0;               // connections tried
        int connections = 0;            // connections the broker took
        std::int64_t unsent = 0;        // pieces not yet acknowledged by the broker
        std::int64_t resent = 0;        // pieces sent again after a drop: the broker may have had them
        std::size_t corrections = 0;    // corrections waiting
        std::int64_t wakeups = 0;       // times the thread woke from waiting
        bool listening = false;         // the broker granted <Topic>/set in this connection
        std::size_t commands = 0;       // orders waiting for the user-interface thread
        std::size_t replies = 0;        // replies waiting or on their way
        std::int64_t repliesDropped = 0;  // replies given up beyond kMostReplies
    };
    TStatus Status() const;

private:
    struct TImpl;  // shared with the thread, which may outlive this object
    std::shared_ptr<TImpl> impl_;
    std::thread thread_;
};

// The messages' bodies.
std::string StateJson(const TShown& shown, TTime now);
std::string CountJson(std::int64_t pieces, TTime at);
std::string CorrectionJson(const TCorrection& c, TTime at);
std::string ShiftJson(const TShiftSummary& s);
// The count ("made") a state's body holds; none when null or not a state.
std::optional<std::int64_t> MadeOfState(const std::string& body);

} // namespace publish
